// What each card of a wallpaper claims: only the figures its results hold, what its connector says
// of them, and its metric's name when its project is gone; laid out so nothing runs into anything.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { queryKey } from '../src/query';
import type { Query, QueryResult, StateDocument, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import { DAY, LAST_DAY, days, q } from './series';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

const BOUNCE = q('prj_site', 'bounce_rate', 'total', '28d');
const DURATION = q('prj_site', 'avg_duration', 'series', '28d');
const UNIQUES = q('prj_site', 'visitors', 'total', '28d');
const REFERRERS = q('prj_site', 'visitors', 'list', '7d', 'pages');
const COUNTRIES = q('prj_site', 'visitors', 'list', '7d', 'countries');
const GONE = q('prj_gone', 'avg_duration', 'total', '7d');
const LIVE = q('prj_site', 'active_users', 'realtime', 'today');
const MRR = q('prj_pay', 'mrr', 'total', 'today');
const REVENUE = q('prj_pay', 'revenue', 'series', '30d');
const TOKENS = q('prj_code', 'tokens', 'total', '7d');
const TABLE = [q('prj_site', 'visitors', 'total', '7d'), q('prj_site', 'avg_duration', 'total', '7d'), q('prj_site', 'bounce_rate', 'total', '7d')];

// Daily rates, daily durations and daily unique visitors: figures that mean nothing added up.
const results: Record<string, QueryResult> = {
  [queryKey(BOUNCE)]: { status: 'ok', unit: 'percent', asOf: LAST_DAY, series: days(Array.from({ length: 28 }, (_, i) => 48 - (i % 3))) },
  [queryKey(DURATION)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, series: days(Array.from({ length: 28 }, (_, i) => 30 + (i % 7))) },
  [queryKey(UNIQUES)]: { status: 'ok', unit: 'count', asOf: LAST_DAY, series: days(Array.from({ length: 28 }, () => 338)) },
  [queryKey(REFERRERS)]: {
    status: 'ok',
    unit: 'count',
    asOf: LAST_DAY,
    rows: [
      { label: 'news.ycombinator.com', value: 1234 },
      { label: 'github.com', value: 310 },
    ],
    note: 'Last 14 days, whatever the range.',
  },
  [queryKey(COUNTRIES)]: {
    status: 'ok',
    unit: 'count',
    asOf: LAST_DAY,
    rows: ['United States', 'Germany', 'India', 'France', 'Brazil', 'Japan', 'Canada', 'Spain', 'Italy'].map((label, i) => ({ label, value: 900 - i * 90 })),
  },
  [queryKey(TOKENS)]: { status: 'ok', unit: 'tokens', asOf: LAST_DAY, series: days([1_000_000, 2_000_000, 3_000_000]) },
  [queryKey(LIVE)]: { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 37 },
  [queryKey(MRR)]: { status: 'ok', unit: 'currency', currency: 'USD', asOf: LAST_DAY, value: 13_250.5 },
  [queryKey(REVENUE)]: {
    status: 'ok',
    unit: 'currency',
    currency: 'USD',
    asOf: LAST_DAY,
    value: 2_890,
    series: days(Array.from({ length: 30 }, (_, i) => 40 + ((i * 37) % 110))),
    note: 'Older days are still loading\u2026',
  },
  [queryKey(TABLE[0]!)]: { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 12_345 },
  [queryKey(TABLE[1]!)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 154 },
  [queryKey(TABLE[2]!)]: { status: 'ok', unit: 'percent', asOf: LAST_DAY, value: 48.2 },
};

const widget = (id: string, type: Widget['type'], x: number, y: number, w: number, h: number, queries: Query[], extra: Partial<Widget> = {}): Widget => ({
  id,
  type,
  x,
  y,
  w,
  h,
  queries,
  ...extra,
});

const WIDGETS: Widget[] = [
  widget('w_bounce', 'stat', 0, 0, 6, 3, [BOUNCE]),
  widget('w_uniques', 'stat', 6, 0, 6, 3, [UNIQUES], { title: 'Unique visitors' }),
  widget('w_duration', 'trend', 12, 0, 12, 5, [DURATION]),
  widget('w_referrers', 'list', 0, 3, 6, 5, [REFERRERS], { title: 'Referrers' }),
  widget('w_countries', 'list', 6, 3, 6, 5, [COUNTRIES], { title: 'Countries' }),
  widget('w_gone', 'stat', 12, 5, 6, 3, [GONE]),
  widget('w_goal', 'goal', 18, 5, 6, 3, [MRR], { title: 'MRR goal', target: 20_000 }),
  widget('w_live', 'live', 0, 8, 6, 6, [LIVE]),
  widget('w_table', 'table', 6, 8, 6, 4, TABLE, { projects: ['prj_site'] }),
  widget('w_revenue', 'trend', 12, 8, 12, 6, [REVENUE]),
  widget('w_tokens', 'tokens', 6, 12, 6, 2, [TOKENS], { title: 'Tokens' }),
];

function figuresState(dark: boolean): StateDocument {
  const { state } = fixtures();
  state.dashboards.push({ id: 'dash_figures', name: 'Figures', widgets: WIDGETS });
  state.settings.displays['display-0'] = 'dash_figures';
  state.system.dark = dark;
  state.snapshot = { ...state.snapshot, results: { ...state.snapshot.results, ...results } };
  return { ...state, displayKey: 'display-0' };
}

async function open(dark: boolean, width = 1920, height = 1080): Promise<ShimPage> {
  const p = await h.open({ mode: 'wallpaper', display: 'display-0', state: figuresState(dark), width, height });
  await p.waitForRequest('cardRects');
  await p.page.locator('[data-dashboard="dash_figures"]').waitFor();
  await p.page.addStyleTag({ content: 'html{background:linear-gradient(135deg,#203a43,#2c5364 45%,#8e6c88) !important}' });
  return p;
}

function card(p: ShimPage, id: string) {
  return p.page.locator(`[data-card][data-card-id="${id}"]`);
}

describe('figures on the wallpaper', () => {
  test('a card shows the figure its result holds and never a sum of its days', async () => {
    const p = await open(true);
    const bounce = (await card(p, 'w_bounce').locator('.card__body').textContent()) ?? '';
    // The latest day, named as such; 28 days of about 48% are not 1,344%.
    expect(bounce).toContain('48%');
    expect(bounce).toContain('Latest day, Dec 16');
    expect(bounce).not.toMatch(/1,3\d\d/);

    const uniques = (await card(p, 'w_uniques').locator('.card__body').textContent()) ?? '';
    expect(uniques).toContain('338');
    expect(uniques).not.toMatch(/9,46|9\.5k/);
    const tokens = (await card(p, 'w_tokens').locator('.card__body').textContent()) ?? '';
    expect(tokens).toContain('3M');
    expect(tokens).not.toContain('6M');

    // A series without a figure for its range is drawn without one.
    const duration = card(p, 'w_duration');
    expect(await duration.locator('canvas').count()).toBeGreaterThan(0);
    expect(await duration.locator('.card__body .figure').count()).toBe(0);

    // A result with a value shows that value.
    expect(await card(p, 'w_revenue').locator('.trend__head .figure').textContent()).toBe('$2,890');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a note of the connector sits quietly under its figures', async () => {
    const p = await open(true);
    expect(await card(p, 'w_referrers').locator('.card__note').textContent()).toBe('Last 14 days, whatever the range.');
    expect(await card(p, 'w_revenue').locator('.card__note').textContent()).toBe('Older days are still loading\u2026');
    expect(await card(p, 'w_countries').locator('.card__note').count()).toBe(0);
    const referrers = await card(p, 'w_referrers').locator('.card__body').textContent();
    expect(referrers).toContain('news.ycombinator.com');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a widget whose project is gone names its metric', async () => {
    const p = await open(true);
    const gone = card(p, 'w_gone');
    expect(await gone.locator('.card__title').textContent()).toBe('Session length');
    expect(await gone.locator('.card__body').textContent()).toBe('This project is no longer connected.');
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

// Faults of the cards' layout that show without looking at them.
async function cardFaults(p: ShimPage): Promise<string[]> {
  return p.page.evaluate(() => {
    const faults: string[] = [];
    const box = (el: Element | null) => el?.getBoundingClientRect();
    const overlap = (a: DOMRect, b: DOMRect) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
    for (const goal of document.querySelectorAll('.goal')) {
      const figure = box(goal.querySelector('.figure'));
      const target = box(goal.querySelector('.goal__target'));
      if (figure && target && overlap(figure, target)) faults.push('goal figure runs into its target');
      if (figure && figure.right > goal.getBoundingClientRect().right + 1) faults.push('goal figure runs out of its card');
    }
    // Nothing of a card's body rises into its title.
    for (const body of document.querySelectorAll('.card__body')) {
      const top = body.getBoundingClientRect().top;
      for (const el of body.querySelectorAll('*')) {
        if (el.getBoundingClientRect().height > 0 && el.getBoundingClientRect().top < top - 1) {
          faults.push(`runs into its title: ${body.closest('[data-card]')?.getAttribute('data-card-id')}`);
          break;
        }
      }
    }
    for (const th of document.querySelectorAll('.table th:not(.table__label), .table td:not(.table__label)')) {
      if (th.scrollWidth > th.clientWidth + 1) faults.push(`table cell cut off: ${th.textContent}`);
    }
    // Rows keep the height a full list of the card would give them (a note line takes a little).
    const heights = [...document.querySelectorAll('.card--list')].map((c) => Math.round(box(c.querySelector('.list__row'))!.height));
    if (Math.max(...heights) > Math.min(...heights) * 1.2) faults.push(`list rows of unequal heights: ${heights.join('/')}`);
    // A list shows whole rows, one under the other, each as tall as its text.
    for (const list of document.querySelectorAll('.list')) {
      const area = list.getBoundingClientRect();
      const rows = [...list.querySelectorAll('.list__row')]
        .map((row) => ({ row: row.getBoundingClientRect(), text: box(row.querySelector('.list__label'))! }))
        .filter(({ row }) => row.left < area.right);
      rows.forEach(({ row, text }, i) => {
        const above = rows[i - 1]?.row;
        if (text.height > row.height + 1 || row.bottom > area.bottom + 1 || (above && row.top < above.bottom - 1)) {
          faults.push(`list row ${i + 1} of ${rows.length} overlaps: ${Math.round(row.height)}px for ${Math.round(text.height)}px of text`);
        }
      });
    }
    // A live figure fills its card: as tall as a third of the body, or as wide as half.
    for (const live of document.querySelectorAll('.card--live')) {
      const body = box(live.querySelector('.card__body'))!;
      const figure = box(live.querySelector('.figure'))!;
      if (figure.height < body.height / 3 && figure.width < body.width / 2) faults.push(`live figure small: ${Math.round(figure.height)}px in ${Math.round(body.height)}px`);
    }
    return faults;
  });
}

describe.each([true, false])('the cards’ layout, dark %s', (dark) => {
  test.each([
    [1024, 640],
    [1280, 800],
    [1920, 1080],
  ])('at %i x %i', async (width, height) => {
    const look = dark ? 'dark' : 'light';
    let p = await open(dark, width, height);
    await p.screenshot(`figures-${look}-${width}`);
    expect(await cardFaults(p)).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();

    // The same cards, smaller, on the Dashboards page of the window.
    const state = figuresState(dark);
    delete state.displayKey;
    state.mode = 'app';
    state.settings.appearance = look;
    state.settings.defaultDashboard = 'dash_figures';
    p = await h.open({ mode: 'app', state, width, height });
    await p.page.locator('main.page[data-page="dashboard"] [data-card-id="w_goal"]').waitFor();
    await p.screenshot(`figures-app-${look}-${width}`);
    expect(await cardFaults(p)).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
