// Uptime monitors, whose whole-account project shows less than a monitor: a dashboard of two of
// them exported and imported again, Better Stack's response time of its own window, and a figure
// tried in the editor and dropped.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { queryKey, RANGES } from '../src/query';
import type { Dashboard, ProviderInfo, Query, QueryResult, StateDocument, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import { nativeExport, nativeImport } from './portable';
import { LAST_DAY, days, q } from './series';
import { shippedProviders } from './sources';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

const SPEED = q('prj_api', 'response_time', 'total', '7d');
const SPEED_LINE = q('prj_api', 'response_time', 'series', '30d');
const DOWN = q('prj_all', 'downtime', 'total', '30d');
const OUTAGES = q('prj_all', 'downtime', 'list', '30d', 'incidents');

const HEALTH: Dashboard = {
  id: 'dash_health',
  name: 'Health',
  widgets: [
    { id: 'w_speed', type: 'stat', x: 0, y: 0, w: 6, h: 3, projectId: 'prj_api', queries: [SPEED] },
    { id: 'w_speed_line', type: 'trend', x: 6, y: 0, w: 12, h: 5, projectId: 'prj_api', queries: [SPEED_LINE] },
    { id: 'w_down', type: 'stat', x: 0, y: 3, w: 6, h: 3, projectId: 'prj_all', queries: [DOWN] },
    { id: 'w_outages', type: 'list', x: 18, y: 0, w: 6, h: 5, projectId: 'prj_all', queries: [OUTAGES] },
  ],
};

const RESULTS: Record<string, QueryResult> = {
  [queryKey(SPEED)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 0.245 },
  [queryKey(SPEED_LINE)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, series: days([0.24, 0.25, 0.23]) },
  [queryKey(DOWN)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 6840 },
  [queryKey(OUTAGES)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, rows: [{ label: 'API', value: 6840 }] },
};

// An UptimeRobot account listed as its connector lists it, "All monitors" first, and one Better
// Stack monitor; described as the program describes them.
function monitorsState(dashboard: Dashboard, results: Record<string, QueryResult>): StateDocument {
  const { state } = fixtures();
  const robot = shippedProviders().find((p) => p.id === 'uptimerobot')!;
  // Better Stack answers response time as one figure only.
  const stack: ProviderInfo = {
    ...robot,
    id: 'betterstack',
    name: 'Better Stack',
    metrics: robot.metrics.map((m) => (m.id === 'response_time' ? { ...m, kinds: ['total'] } : m)),
  };
  const project = (id: string, sourceId: string, externalId: string, name: string, color: string) => ({ id, sourceId, externalId, name, color, enabled: true });
  state.mode = 'app';
  delete state.displayKey;
  state.providers = [robot, stack];
  state.sources = [
    { id: 'src_robot', provider: 'uptimerobot', account: 'ops@acme.example', refreshMinutes: null, meta: {} },
    { id: 'src_stack', provider: 'betterstack', account: 'Acme', refreshMinutes: null, meta: {} },
  ];
  state.projects = [
    project('prj_all', 'src_robot', 'all', 'All monitors', '#3FB6FF'),
    project('prj_api', 'src_robot', '798241', 'API', '#7C5CFF'),
    project('prj_web', 'src_robot', '798242', 'Website', '#22C58B'),
    project('prj_health', 'src_stack', '270985', 'API health', '#F5B83D'),
  ];
  state.dashboards = [dashboard];
  state.settings.defaultDashboard = dashboard.id;
  state.settings.displays = {};
  state.userTemplates = [];
  state.snapshot = { results, sources: {}, at: LAST_DAY };
  return state;
}

async function open(dashboard: Dashboard, results: Record<string, QueryResult>, change: (state: StateDocument) => void = () => {}): Promise<ShimPage> {
  const state = monitorsState(dashboard, results);
  change(state);
  const p = await h.open({ mode: 'app', state, width: 1440, height: 900 });
  await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
  return p;
}

// The project each slot of the import dialog proposes.
async function proposed(p: ShimPage, file: Dashboard): Promise<Record<string, string>> {
  await p.setReply('importDashboard', { result: { dashboard: file } });
  await p.page.getByRole('button', { name: 'Import\u2026' }).click();
  const dialog = p.page.getByRole('dialog', { name: 'Import a dashboard' });
  const out: Record<string, string> = {};
  for (const n of [1, 2]) out[`uptimerobot:${n}`] = await dialog.getByLabel(`UptimeRobot project ${n}`).inputValue();
  return out;
}

async function saveImport(p: ShimPage): Promise<Dashboard> {
  const before = (await p.requests('saveDashboard')).length;
  await p.page.getByRole('dialog', { name: 'Import a dashboard' }).getByRole('button', { name: 'Save dashboard' }).click();
  await p.waitForRequest('saveDashboard', () => true);
  return (await p.requests('saveDashboard'))[before]!.args as unknown as Dashboard;
}

const queriesOf = (d: Dashboard) => d.widgets.map((w) => w.queries ?? []);
const withoutRefs = (file: Dashboard, refs: (w: Widget) => string | undefined): Dashboard => ({
  ...file,
  widgets: file.widgets.map((w) => {
    const { projectRef: _r, ...rest } = w;
    const ref = refs(w);
    return ref === undefined ? rest : { ...rest, projectRef: ref };
  }),
});

describe('monitors', () => {
  test('a dashboard of two monitors exported and imported again binds as it was exported', async () => {
    const p = await open(HEALTH, RESULTS);
    await p.page.getByRole('button', { name: 'Export\u2026' }).click();
    const saved = (await p.waitForRequest('saveDashboard')).args as unknown as Dashboard;
    await p.waitForRequest('exportDashboard');
    const doc = monitorsState(HEALTH, RESULTS);
    const file = nativeImport(nativeExport(saved, doc));
    expect(file.widgets.map((w) => w.slot)).toEqual(['uptimerobot:1', 'uptimerobot:1', 'uptimerobot:2', 'uptimerobot:2']);

    // Back into the account it came from: every slot gets its own monitor back.
    expect(await proposed(p, file)).toEqual({ 'uptimerobot:1': 'prj_api', 'uptimerobot:2': 'prj_all' });
    await p.screenshot('monitors-import');
    expect(queriesOf(await saveImport(p))).toEqual(queriesOf(HEALTH));

    // A file that names its monitors by ids this account does not have, read on a computer that
    // holds no figures yet: response time still never goes to the whole account, which has none.
    await p.push('snapshot', { results: {}, sources: {}, at: LAST_DAY + 60 });
    const foreign = withoutRefs(file, (w) => (w.slot === 'uptimerobot:1' ? '111' : '222'));
    const slots = await proposed(p, foreign);
    expect(slots['uptimerobot:1']).not.toBe('prj_all');
    expect(new Set(Object.values(slots)).size).toBe(2);
    const bound = await saveImport(p);
    for (const query of bound.widgets.flatMap((w) => w.queries ?? [])) {
      if (query.metric === 'response_time') expect(query.projectId).not.toBe('prj_all');
    }
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('Better Stack’s response time names no range its figure ignores, and none is offered', async () => {
    const speeds: Query[] = RANGES.map((range) => q('prj_health', 'response_time', 'total', range));
    const dashboard: Dashboard = {
      id: 'dash_speeds',
      name: 'Speeds',
      widgets: speeds.map((query, i) => ({ id: `w_speed_${query.range}`, type: 'stat', x: (i % 4) * 6, y: Math.floor(i / 4) * 3, w: 6, h: 3, projectId: 'prj_health', queries: [query] })),
    };
    // As the connector answers every range: the mean of the last 24 hours, which its note names.
    const results = Object.fromEntries(speeds.map((query) => [queryKey(query), { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 0.496, note: 'last 24 hours' } as QueryResult]));
    const p = await open(dashboard, results);
    for (const query of speeds) {
      const card = p.page.locator(`[data-card-id="w_speed_${query.range}"]`);
      expect(await card.locator('.card__title').textContent(), query.range).toBe('Response time');
      expect(await card.locator('.card__sub').textContent(), query.range).toBe('API health');
      expect(await card.locator('.card__note').textContent(), query.range).toBe('last 24 hours');
    }

    await p.page.getByRole('button', { name: 'Edit' }).click();
    await p.page.locator('.edit-item__handle[data-widget-id="w_speed_90d"]').focus();
    const inspector = p.page.getByRole('complementary', { name: 'Widget settings' });
    await inspector.getByText('Metric', { exact: true }).waitFor();
    expect(await inspector.getByText('Range', { exact: true }).count()).toBe(0);
    await p.screenshot('monitors-editor-speeds');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a table of Better Stack’s figures names the one its note is about', async () => {
    const figures = [q('prj_health', 'uptime', 'total', '30d'), q('prj_health', 'incidents', 'total', '30d'), q('prj_health', 'response_time', 'total', '30d')];
    const dashboard: Dashboard = {
      id: 'dash_stack',
      name: 'Stack',
      widgets: [{ id: 'w_stack', type: 'table', x: 0, y: 0, w: 12, h: 4, projects: ['prj_health'], queries: figures }],
    };
    const [uptime, incidents, speed] = figures.map(queryKey) as [string, string, string];
    const results: Record<string, QueryResult> = {
      [uptime]: { status: 'ok', unit: 'percent', asOf: LAST_DAY, value: 99.95, previous: 99.9 },
      [incidents]: { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 2, previous: 1 },
      [speed]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 0.496, note: 'last 24 hours' },
    };
    const p = await open(dashboard, results);
    const card = p.page.locator('[data-card-id="w_stack"]');
    expect(await card.locator('.card__sub').textContent()).toBe('API health \u00b7 Last 30 days');
    expect(await card.locator('.card__note').textContent()).toBe('Response time: last 24 hours');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('the editor offers a whole account only the figures it answers', async () => {
    const wholeStack = { id: 'prj_stack_all', sourceId: 'src_stack', externalId: 'all', name: 'All monitors', color: '#FF7A45', enabled: true };
    const p = await open(HEALTH, RESULTS, (state) => state.projects.push(wholeStack));
    await p.page.getByRole('button', { name: 'Edit' }).click();
    await p.page.locator('[data-add="stat"]').click();
    const offered: Record<string, string[]> = {};
    for (const project of ['prj_all', 'prj_api', 'prj_stack_all', 'prj_health']) {
      await inspectorField(p, 'Project').selectOption(project);
      offered[project] = await inspectorField(p, 'Metric').locator('option').allTextContents();
    }
    const all = ['Uptime', 'Incidents', 'Downtime', 'Monitors down'];
    const one = ['Uptime', 'Response time', 'Incidents', 'Downtime', 'Monitors down'];
    expect(offered).toEqual({ prj_all: all, prj_api: one, prj_stack_all: all, prj_health: one });

    // A new table compares the account with its monitors, as the account answers them.
    await p.page.locator('[data-add="table"]').click();
    const figures = p.page.getByRole('complementary', { name: 'Widget settings' }).getByRole('group', { name: 'Figures' });
    expect(await figures.getByRole('checkbox').evaluateAll((boxes) => boxes.map((b) => b.parentElement?.textContent))).toEqual(all);
    await p.screenshot('monitors-editor-whole-account');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a figure tried in the editor and dropped is no longer asked for, nor are the editor’s figures once it closes', async () => {
    const p = await open(HEALTH, RESULTS);
    await p.page.getByRole('button', { name: 'Edit' }).click();
    await p.page.locator('.editor').waitFor();
    await p.page.locator('[data-add="stat"]').click();
    const field = (label: string) => inspectorField(p, label);
    await field('Project').selectOption('prj_web');
    await field('Metric').selectOption('response_time');
    const tried = 'prj_web|response_time|total|';
    await p.waitForRequest('fetch', (r) => JSON.stringify(r.args).includes('"response_time"') && keys(r.args).some((k) => k.startsWith(tried)));

    await field('Metric').selectOption('downtime');
    const dropped = await p.waitForRequest('fetch', (r) => keys(r.args).some((k) => k.startsWith('prj_web|downtime|total|')));
    expect(keys(dropped.args).filter((k) => k.startsWith(tried))).toEqual([]);
    expect(keys(dropped.args)).toEqual(expect.arrayContaining(HEALTH.widgets.flatMap((w) => w.queries!.map(queryKey))));

    await p.page.getByRole('button', { name: 'Cancel' }).click();
    await p.page.getByRole('dialog', { name: 'Discard your changes?' }).getByRole('button', { name: 'Discard' }).click();
    const ended = await p.waitForRequest('fetch', (r) => keys(r.args).length === 0);
    expect(ended.args).toEqual({ queries: [] });
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

// A choice of the inspector by its label.
function inspectorField(p: ShimPage, label: string) {
  const inspector = p.page.getByRole('complementary', { name: 'Widget settings' });
  return inspector.locator('label.ui-field', { has: p.page.locator('.ui-field__label', { hasText: new RegExp(`^${label}$`) }) }).locator('select');
}

function keys(args: Record<string, unknown>): string[] {
  return ((args.queries as Query[] | undefined) ?? []).map(queryKey);
}
