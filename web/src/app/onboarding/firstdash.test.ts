// A template's first dashboard, bound to each kind of project a user may have: it fills the screen,
// and no two cards of one project carry the same title.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { providerOfProject } from '../../catalog';
import { clampCell, COLS, ROWS } from '../../grid';
import { breakdownTitle } from '../../titles';
import type { MetricDef, ProviderInfo, StateDocument } from '../../types';
import { bindTemplate, defaultBinding, templateSlots, type Bindable } from './binding';
import { templatesFor } from './templates';

const doc = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../e2e/fixtures/state.json'), 'utf8')) as StateDocument;
const fixtureProjects: Bindable[] = doc.projects.map((p) => ({ projectId: p.id, name: p.name, provider: providerOfProject(doc, p)! }));

// The local AI tools as the core describes them.
function aiTool(id: string, name: string): ProviderInfo {
  const metric = (mid: string, mname: string, unit: MetricDef['unit'], kinds: MetricDef['kinds']): MetricDef => ({
    id: mid,
    name: mname,
    unit,
    sensitive: unit === 'currency',
    kinds,
    lowerIsBetter: false,
  });
  return {
    ...(doc.providers.find((p) => p?.id === 'claude') as ProviderInfo),
    id,
    name,
    metrics: [
      metric('tokens', 'Tokens', 'tokens', ['total', 'series', 'limit']),
      metric('cost', 'Estimated cost', 'currency', ['total', 'series']),
      metric('tokens_in', 'Input tokens', 'tokens', ['total', 'series']),
      metric('tokens_out', 'Output tokens', 'tokens', ['total', 'series']),
      metric('tokens_cache', 'Cache tokens', 'tokens', ['total', 'series']),
      metric('messages', 'Requests', 'count', ['total', 'series']),
    ],
    dimensions: [
      { id: 'models', name: 'By model', metrics: ['tokens', 'cost'] },
      { id: 'projects', name: 'By project', metrics: ['tokens', 'cost'] },
    ],
  };
}

const claude: Bindable = { projectId: 'prj_claude', name: 'Claude Code', provider: aiTool('claude', 'Claude Code usage') };
const codex: Bindable = { projectId: 'prj_codex', name: 'Codex', provider: aiTool('codex', 'Codex usage') };
const site = fixtureProjects.find((p) => p.projectId === 'prj_site')!;
const pay = fixtureProjects.find((p) => p.projectId === 'prj_pay')!;
const search = fixtureProjects.find((p) => p.projectId === 'prj_search')!;

const USERS: [string, Bindable[]][] = [
  ['Claude Code and Codex', [claude, codex]],
  ['Codex alone', [codex]],
  ['a web site', [site]],
  ['a store', [pay]],
  ['search', [search]],
  ['a site and a store', [site, pay]],
];

function covered(cells: { x: number; y: number; w: number; h: number }[]): number {
  const grid = new Set<string>();
  for (const c of cells) for (let x = c.x; x < c.x + c.w; x++) for (let y = c.y; y < c.y + c.h; y++) grid.add(`${x},${y}`);
  return grid.size;
}

describe.each(USERS)('first dashboards for %s', (_who, projects) => {
  const offered = templatesFor(projects.map((p) => p.provider.id), []);

  test.each(offered.map((t) => [t.name, t] as const))('%s fills the screen with distinct titles', (_name, t) => {
    const { dashboard } = bindTemplate(t, defaultBinding(templateSlots(t), projects), projects, { name: t.name });
    expect(covered(dashboard.widgets.map((w) => clampCell(w)))).toBe(COLS * ROWS);
    const titles = dashboard.widgets
      .filter((w) => w.queries?.length)
      .map((w) => {
        const project = projects.find((p) => p.projectId === (w.projectId ?? w.queries?.[0]?.projectId));
        const q = w.queries?.[0];
        const metric = project?.provider.metrics.find((m) => m.id === q?.metric)?.name ?? '';
        const dimension = w.type === 'list' ? project?.provider.dimensions.find((d) => d.id === q?.dimension)?.name : undefined;
        return `${project?.projectId ?? 'all'}: ${w.title || (dimension ? breakdownTitle(metric, dimension) : metric)}`;
      });
    expect(titles.length).toBe(new Set(titles).size);
  });
});
