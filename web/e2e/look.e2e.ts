// Every page of a new user of the local AI tools, at the default window size and at full HD, in
// both looks: screenshots to look at, and the faults that show on a page without looking (text cut
// off while its box could hold it, controls of one row at different heights, figures that wrap).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { bindTemplate, defaultBinding, templateSlots, type Bindable } from '../src/app/onboarding/binding';
import { BUILT_IN_TEMPLATES } from '../src/app/onboarding/templates';
import { queryKey } from '../src/query';
import type { MetricDef, ProviderInfo, Query, QueryResult, StateDocument } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

function aiTool(id: string, name: string, base: ProviderInfo): ProviderInfo {
  const metric = (mid: string, mname: string, unit: MetricDef['unit'], kinds: MetricDef['kinds']): MetricDef => ({
    id: mid,
    name: mname,
    unit,
    sensitive: unit === 'currency',
    kinds,
    lowerIsBetter: false,
  });
  return {
    ...base,
    id,
    name,
    blurb: 'Tokens and estimated cost by model, plus your limit windows',
    help: `Reads the session logs ${name.replace(' usage', '')} keeps on this computer. Nothing leaves this computer.`,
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

// Figures as the local logs give them: a busy week, nothing yet today, no limit window open.
function resultFor(q: Query, now: number): QueryResult {
  const unit = q.metric === 'cost' ? 'currency' : q.metric === 'messages' ? 'count' : 'tokens';
  const base = { status: 'ok' as const, unit, asOf: now, ...(unit === 'currency' ? { currency: 'USD' } : {}) };
  const scale = unit === 'currency' ? 0.0039 * 900 : unit === 'count' ? 140 : 3_100_000;
  if (q.kind === 'limit') return { ...base, unit: 'percent', limits: [] } as QueryResult;
  if (q.kind === 'series') {
    const points = Array.from({ length: 28 }, (_, i) => ({ t: now - (27 - i) * 86400, v: Math.round(scale * (0.4 + ((i * 37) % 11) / 10)) }));
    return { ...base, value: points.reduce((s, p) => s + p.v, 0), series: points } as QueryResult;
  }
  if (q.kind === 'list') {
    const rows = [
      { label: 'claude-sonnet-4-5', value: scale * 4.1 },
      { label: 'claude-opus-4-1', value: scale * 1.2 },
      { label: 'claude-haiku-4-5', value: 1580 },
    ];
    return { ...base, rows } as QueryResult;
  }
  return { ...base, value: scale * (q.range === '30d' ? 4.2 : 1), previous: scale * 0.8 } as QueryResult;
}

function aiState(appearance: 'light' | 'dark', onboarded: boolean): StateDocument {
  const { state } = fixtures();
  const now = Math.floor(Date.now() / 1000);
  const base = state.providers.find((p) => p?.id === 'claude') as ProviderInfo;
  const claude = aiTool('claude', 'Claude Code usage', base);
  const codex = aiTool('codex', 'Codex usage', base);
  state.mode = 'app';
  delete state.displayKey;
  state.settings.appearance = appearance;
  state.settings.onboarded = onboarded;
  state.providers = [claude, codex, ...state.providers.filter((p) => p?.id !== 'claude' && p?.auth !== 'oauth')];
  state.system.codexLogs = true;
  state.sources = [
    { id: 'src_claudeaaaa', provider: 'claude', account: 'This computer', refreshMinutes: null, meta: {} },
    { id: 'src_codexaaaaa', provider: 'codex', account: 'This computer', refreshMinutes: null, meta: {} },
  ] as StateDocument['sources'];
  state.projects = [
    { id: 'prj_code', sourceId: 'src_claudeaaaa', externalId: 'all', name: 'Claude Code', color: '#FF7A45', enabled: true },
    { id: 'prj_codex', sourceId: 'src_codexaaaaa', externalId: 'all', name: 'Codex', color: '#3FB6FF', enabled: true },
  ] as StateDocument['projects'];
  const projects: Bindable[] = [
    { projectId: 'prj_code', name: 'Claude Code', provider: claude },
    { projectId: 'prj_codex', name: 'Codex', provider: codex },
  ];
  const template = BUILT_IN_TEMPLATES.find((t) => t.id === 'builtin-ai')!;
  const { dashboard } = bindTemplate(template, defaultBinding(templateSlots(template), projects), projects, { name: 'AI usage', id: 'dash_aiusage01' });
  state.dashboards = [dashboard];
  state.settings.defaultDashboard = dashboard.id;
  state.settings.displays = {};
  const results: Record<string, QueryResult> = {};
  for (const w of dashboard.widgets) for (const q of w.queries ?? []) results[queryKey(q)] = resultFor(q, now);
  state.snapshot = {
    ...state.snapshot!,
    results,
    sources: { src_claudeaaaa: { state: 'ok', interval: 60 }, src_codexaaaaa: { state: 'ok', interval: 60 } },
  } as StateDocument['snapshot'];
  return state;
}

// Faults a page shows without being looked at.
async function layoutFaults(p: ShimPage): Promise<string[]> {
  return p.page.evaluate(() => {
    const faults: string[] = [];
    const visible = (el: Element) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
    };
    const name = (el: Element) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.textContent ?? '').trim().slice(0, 40)}"`;
    // Text cut off with an ellipsis, or a select narrower than its chosen option.
    for (const el of document.querySelectorAll('main *, .sidebar *')) {
      if (!visible(el) || el.closest('.card')) continue;
      const style = getComputedStyle(el);
      if (style.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth + 1) faults.push(`cut off: ${name(el)}`);
      if (el instanceof HTMLButtonElement && el.getBoundingClientRect().height > parseFloat(style.lineHeight || '0') * 1.9 + parseFloat(style.paddingTop) * 2 + 2 && style.whiteSpace !== 'normal')
        faults.push(`wraps: ${name(el)}`);
    }
    for (const sel of document.querySelectorAll('main select')) {
      if (!(sel instanceof HTMLSelectElement) || !visible(sel)) continue;
      const option = sel.selectedOptions[0]?.text ?? '';
      const probe = document.createElement('span');
      probe.style.cssText = `position:absolute;visibility:hidden;white-space:nowrap;font:${getComputedStyle(sel).font}`;
      probe.textContent = option;
      document.body.append(probe);
      const needed = probe.getBoundingClientRect().width + 30;
      probe.remove();
      if (sel.getBoundingClientRect().width < needed) faults.push(`select cut off: "${option}"`);
    }
    // Inputs, selects and buttons that share a row share a height.
    for (const row of document.querySelectorAll('main .ui-row, main .editor__bar, main form')) {
      const controls = [...row.querySelectorAll(':scope > input, :scope > select, :scope > button, :scope > label > input, :scope > label > select')].filter(visible);
      const heights = new Set(controls.map((c) => Math.round(c.getBoundingClientRect().height)));
      if (heights.size > 1) faults.push(`uneven row: ${name(row)} ${[...heights].join('/')}`);
    }
    // A card's title is never cut short while its card has room for it.
    for (const title of document.querySelectorAll('.card__title')) {
      if (visible(title) && title.scrollWidth > title.clientWidth + 1) faults.push(`card title cut off: ${name(title)}`);
    }
    // A bar of controls stays on one line.
    for (const bar of document.querySelectorAll('main .editor__bar')) {
      const tops = new Set([...bar.children].filter(visible).map((c) => Math.round(c.getBoundingClientRect().top + c.getBoundingClientRect().height / 2)));
      if (tops.size > 1) faults.push(`bar on two lines: ${name(bar)}`);
    }
    // A stat's title never overlaps its figure.
    for (const card of document.querySelectorAll('.card--stat')) {
      const head = card.querySelector('.card__head')?.getBoundingClientRect();
      const figure = card.querySelector('.figure')?.getBoundingClientRect();
      if (head && figure && figure.top < head.bottom - 1) faults.push(`stat title over its figure: ${name(card)}`);
    }
    return faults;
  });
}

const SIZES = [
  [1280, 800],
  [1920, 1080],
] as const;

describe.each(['dark', 'light'] as const)('every page in the %s look', (appearance) => {
  test.each(SIZES)('at %i x %i', async (width, height) => {
    const shot = (name: string) => p.screenshot(`look-${name}-${appearance}-${width}`);
    let p = await h.open({ mode: 'app', state: aiState(appearance, false), width, height });
    await p.page.locator('main.page[data-page="onboarding"]').waitFor();
    await shot('onboarding');
    expect(await layoutFaults(p)).toEqual([]);
    await p.close();

    p = await h.open({ mode: 'app', state: aiState(appearance, true), width, height });
    await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
    await shot('dashboards');
    const faults = await layoutFaults(p);
    await p.page.getByRole('button', { name: 'Edit', exact: true }).click();
    await p.page.locator('.edit-item').first().click();
    await shot('editor');
    faults.push(...(await layoutFaults(p)));
    await p.page.getByRole('button', { name: 'Cancel', exact: true }).click();
    for (const name of ['sources', 'settings', 'help'] as const) {
      await p.page.locator(`.sidebar [data-page="${name}"]`).click();
      await p.page.locator(`main.page[data-page="${name}"]`).waitFor();
      await shot(name);
      faults.push(...(await layoutFaults(p)).map((f) => `${name}: ${f}`));
    }
    expect(faults).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

test('a new dashboard from the AI template, in the editor at the default window size', async () => {
  const p = await h.open({ mode: 'app', state: aiState('dark', true), width: 1240, height: 800 });
  await p.page.getByRole('button', { name: 'New dashboard' }).first().click();
  const dialog = p.page.getByRole('dialog', { name: 'New dashboard' });
  await dialog.getByLabel('Name').fill('Weekly Codex tokens and cost');
  await dialog.getByText('AI usage', { exact: true }).click();
  await p.screenshot('look-new-dashboard-dialog');
  expect(await layoutFaults(p)).toEqual([]);
  await dialog.getByRole('button', { name: 'Create' }).click();
  await p.page.locator('.editor').waitFor();
  const usage = p.page.locator('.edit-item', { hasText: 'Usage' }).first();
  await usage.locator('.edit-item__handle').click();
  const inspector = p.page.getByRole('complementary', { name: 'Widget settings' });
  for (const metric of ['Input tokens', 'Output tokens']) await inspector.getByLabel(metric).check();
  await p.screenshot('look-new-dashboard-editor');
  const faults = await layoutFaults(p);
  // The figures' names in a card, and the button that saves, are whole.
  faults.push(
    ...(await p.page.evaluate(() =>
      [...document.querySelectorAll('.tokens__name, .editor__bar button')]
        .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.getBoundingClientRect().height > 44)
        .map((el) => `cut off or wrapped: "${el.textContent}"`),
    )),
  );
  expect(faults).toEqual([]);
  expect(p.errors).toEqual([]);
  await p.close();
});
