// The dashboards page: making a dashboard in the editor, screens, templates and importing a file.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { dashboardProblem } from '../src/editor/validate';
import type { Dashboard, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import type { ShimReply } from './shim';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

async function app(replies: Record<string, ShimReply> = {}, dark = true): Promise<ShimPage> {
  const { state } = fixtures();
  state.mode = 'app';
  delete state.displayKey;
  state.settings.appearance = dark ? 'dark' : 'light';
  const p = await h.open({ mode: 'app', state, replies, width: 1440, height: 900 });
  await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
  return p;
}

// The widget's place as the inspector reports it.
async function place(p: ShimPage): Promise<string> {
  return (await p.page.locator('.inspector__place').textContent())?.replace(/\s+/g, ' ').trim() ?? '';
}

async function dragBy(p: ShimPage, selector: string, dx: number, dy: number): Promise<void> {
  const box = await p.page.locator(selector).boundingBox();
  if (!box) throw new Error(`${selector} is not on the page`);
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await p.page.mouse.move(x, y);
  await p.page.mouse.down();
  await p.page.mouse.move(x + dx, y + dy, { steps: 8 });
  await p.page.mouse.up();
}

describe('dashboards page', () => {
  test('a new dashboard gets a widget that is bound, moved, resized and saved', async () => {
    const mrr = { status: 'ok', value: 12900, unit: 'currency', currency: 'USD', asOf: 1_765_000_000 };
    const p = await app({ fetch: { result: { results: { 'prj_pay|mrr|total|30d|': mrr } } } });
    await p.screenshot('dashboards-list');

    await p.page.getByRole('button', { name: 'New dashboard' }).first().click();
    const dialog = p.page.getByRole('dialog', { name: 'New dashboard' });
    await dialog.getByLabel('Name').fill('Launch');
    await dialog.getByRole('button', { name: 'Create' }).click();

    await p.page.locator('.editor').waitFor();
    await p.page.locator('[data-add="stat"]').click();
    // A new figure shows the first project that has one, and the preview asks for it.
    await p.waitForRequest('fetch', (r) => JSON.stringify(r.args).includes('"prj_site"'));
    const handle = p.page.locator('.edit-item__handle');
    await expect.poll(() => handle.evaluate((el) => el === document.activeElement)).toBe(true);

    const inspector = p.page.getByRole('complementary', { name: 'Widget settings' });
    await inspector.getByLabel('Project').selectOption('prj_pay');
    await inspector.getByLabel('Metric').selectOption('mrr');
    await inspector.getByLabel('Range').selectOption('30d');
    await p.waitForRequest('fetch', (r) => JSON.stringify(r.args).includes('"mrr"'));
    // The preview draws what "fetch" answered.
    await p.page.locator('.edit-item [data-card]', { hasText: '$12,900' }).waitFor();

    // Two cells right and one down by pointer, then wider by pointer and by keyboard.
    const cell = await p.page.locator('.board').evaluate((b) => ({ x: (b.clientWidth - 8) / 24, y: (b.clientHeight - 8) / 14 }));
    await dragBy(p, '.edit-item__handle', cell.x * 2, cell.y);
    expect(await place(p)).toBe('Column 3, row 2 \u00b7 6 \u00d7 3');
    await dragBy(p, '.edit-item__resize', cell.x * 2, cell.y);
    expect(await place(p)).toBe('Column 3, row 2 \u00b7 8 \u00d7 4');
    await handle.focus();
    await p.page.keyboard.press('Shift+ArrowRight');
    await p.page.keyboard.press('ArrowDown');
    expect(await place(p)).toBe('Column 3, row 3 \u00b7 9 \u00d7 4');
    await p.page.keyboard.press('Control+z');
    expect(await place(p)).toBe('Column 3, row 2 \u00b7 9 \u00d7 4');
    await p.screenshot('dashboards-editor');

    await p.page.getByRole('button', { name: 'Save dashboard' }).click();
    const saved = (await p.waitForRequest('saveDashboard')).args as unknown as Dashboard;
    expect(dashboardProblem(saved)).toBeNull();
    expect(saved.name).toBe('Launch');
    expect(saved.widgets).toHaveLength(1);
    const w = saved.widgets[0] as Widget;
    expect(w).toMatchObject({ type: 'stat', x: 2, y: 1, w: 9, h: 4, projectId: 'prj_pay' });
    expect(w.queries).toEqual([{ projectId: 'prj_pay', metric: 'mrr', kind: 'total', range: '30d' }]);

    // The page shows what it saved without waiting for the native side.
    await p.page.locator('.dashboards__item--on', { hasText: 'Launch' }).waitFor();
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a new dashboard’s proposed name is selected, so typing replaces it', async () => {
    const p = await app();
    await p.page.getByRole('button', { name: 'New dashboard' }).first().click();
    const name = p.page.getByRole('dialog', { name: 'New dashboard' }).getByLabel('Name');
    await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
    await p.page.keyboard.type('Money');
    expect(await name.inputValue()).toBe('Money');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a small figure keeps its number whole beside a note, and a period after an empty one says it is new', async () => {
    const { state } = fixtures();
    state.mode = 'app';
    delete state.displayKey;
    const visitors = { projectId: 'prj_site', metric: 'visitors', kind: 'total', range: '7d' } as const;
    const revenue = { projectId: 'prj_pay', metric: 'revenue', kind: 'total', range: '30d' } as const;
    state.dashboards = [
      {
        id: 'dash_small',
        name: 'Small',
        widgets: [
          { id: 'w_visitors', type: 'stat', x: 0, y: 0, w: 6, h: 3, projectId: 'prj_site', queries: [visitors] },
          { id: 'w_revenue', type: 'stat', x: 6, y: 0, w: 6, h: 3, projectId: 'prj_pay', queries: [revenue] },
        ],
      },
    ];
    state.settings.defaultDashboard = 'dash_small';
    const note = 'Sampled: Google Analytics counted part of the visits.';
    state.snapshot!.results['prj_site|visitors|total|7d|'] = { status: 'ok', unit: 'count', asOf: 1_765_000_000, value: 12_345, previous: 10_000, note };
    state.snapshot!.results['prj_pay|revenue|total|30d|'] = { status: 'ok', unit: 'currency', currency: 'USD', asOf: 1_765_000_000, value: 4820, previous: 0 };
    const p = await h.open({ mode: 'app', state, width: 1280, height: 800 });
    await p.page.getByRole('button', { name: 'Edit' }).click();
    const card = p.page.locator('.editor [data-card-id="w_visitors"]');
    await card.waitFor();
    const box = (await card.boundingBox())!;
    const figure = (await card.locator('.figure').boundingBox())!;
    expect(figure.y + figure.height).toBeLessThanOrEqual(box.y + box.height);
    const noteBox = await card.locator('.card__note').boundingBox();
    // The note either sits under the whole number or has given way, out of the card.
    if (noteBox && noteBox.x < box.x + box.width) expect(noteBox.y).toBeGreaterThanOrEqual(figure.y + figure.height);
    await p.screenshot('editor-small-figures');

    await p.page.getByRole('button', { name: 'Cancel' }).click();
    const shown = p.page.locator('main.page[data-page="dashboard"] [data-card-id="w_revenue"]');
    await shown.waitFor();
    expect(await shown.locator('.stat__meta').textContent()).toBe('new this period');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a title typed fast and saved at once keeps every letter', async () => {
    const p = await app();
    await p.page.locator('.dashboards__item', { hasText: 'Company' }).click();
    await p.page.getByRole('button', { name: 'Edit', exact: true }).click();
    await p.page.locator('.edit-item').first().click();
    const title = p.page.getByRole('complementary', { name: 'Widget settings' }).getByLabel('Title');
    await title.fill('');
    const typed = 'Weekly Codex tokens and cost';
    await title.pressSequentially(typed, { delay: 12 });
    await p.page.getByRole('button', { name: 'Save', exact: true }).click();
    const saved = (await p.waitForRequest('saveDashboard')).args as unknown as Dashboard;
    expect(saved.widgets.map((w) => w.title)).toContain(typed);
    expect(saved.name).toBe('Company');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('screens, the default, templates and deleting go through the bridge', async () => {
    const p = await app({}, false);
    const screen = p.page.getByLabel('DELL U2720Q');
    await screen.selectOption('dash_b');
    expect((await p.waitForRequest('assignDisplay')).args).toEqual({ display: 'display-1', dashboard: 'dash_b' });
    await screen.selectOption('');
    await p.waitForRequest('assignDisplay', (r) => r.args.dashboard === '');
    await p.page.getByRole('button', { name: 'Show the desktop' }).click();
    expect((await p.waitForRequest('revealDesktop')).args).toEqual({});

    await p.page.getByRole('button', { name: 'Background', exact: true }).click();
    await p.page.getByRole('button', { name: 'Make default' }).click();
    expect((await p.waitForRequest('setSettings')).args).toEqual({ defaultDashboard: 'dash_b' });

    await p.page.getByRole('button', { name: 'Save as template\u2026' }).click();
    await p.page.getByRole('dialog').getByRole('button', { name: 'Save template' }).click();
    const template = (await p.waitForRequest('saveTemplate')).args.template as Dashboard;
    expect(template.id).toMatch(/^tpl_[a-z0-9]{6,20}$/);
    expect(template.widgets[0]).toMatchObject({ type: 'stat', slot: 'ga4:1' });
    for (const w of template.widgets) {
      expect(w).not.toHaveProperty('queries');
      expect(w).not.toHaveProperty('projectId');
    }

    await p.page.getByRole('button', { name: 'Delete\u2026' }).click();
    await p.page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    expect((await p.waitForRequest('deleteDashboard')).args).toEqual({ id: 'dash_b' });
    await p.page.locator('.dashboards__item--on', { hasText: 'Company' }).waitFor();
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('an imported file is bound to the user\u2019s projects and saved', async () => {
    const file: Dashboard = {
      id: 'dash_imported01',
      name: 'Shared stores',
      widgets: [
        { id: 'w_a', type: 'stat', x: 0, y: 0, w: 6, h: 3, slot: 'stripe:1', specs: [{ metrics: ['revenue'], kind: 'total', range: '30d' }] } as Widget,
        {
          id: 'w_b',
          type: 'table',
          x: 6,
          y: 0,
          w: 10,
          h: 5,
          slots: ['stripe:1', 'stripe:2'],
          specs: [{ metrics: ['customers'], kind: 'total', range: '30d' }],
        } as Widget,
        { id: 'w_c', type: 'note', x: 0, y: 3, w: 6, h: 3, text: 'From a friend' },
      ],
    };
    const p = await app({ importDashboard: { result: { dashboard: file } } });
    await p.page.getByRole('button', { name: 'Import\u2026' }).click();
    const dialog = p.page.getByRole('dialog', { name: 'Import a dashboard' });
    await dialog.getByLabel('Stripe project 1').selectOption('prj_shop');
    await dialog.getByLabel('Stripe project 2').selectOption('prj_pay');
    await p.screenshot('dashboards-import');
    await dialog.getByRole('button', { name: 'Save dashboard' }).click();

    const saved = (await p.waitForRequest('saveDashboard')).args as unknown as Dashboard;
    expect(dashboardProblem(saved)).toBeNull();
    expect(saved).toMatchObject({ id: 'dash_imported01', name: 'Shared stores' });
    const [stat, table, note] = saved.widgets;
    expect(stat).toMatchObject({ projectId: 'prj_shop', queries: [{ projectId: 'prj_shop', metric: 'revenue', kind: 'total', range: '30d' }] });
    expect(table?.projects).toEqual(['prj_shop', 'prj_pay']);
    expect(table?.queries?.map((q) => q.projectId)).toEqual(['prj_shop', 'prj_pay']);
    expect(note).toMatchObject({ type: 'note', text: 'From a friend' });
    expect(JSON.stringify(saved)).not.toContain('slot');
    await p.page.locator('.dashboards__item--on', { hasText: 'Shared stores' }).waitFor();
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
