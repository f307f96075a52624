// Cards at their smallest and charts across the widest screens, at the window sizes people use:
// a figure is never cut, every text of a card lies inside it, and a chart names each day once.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { queryKey } from '../src/query';
import type { Query, QueryResult, StateDocument, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import { LAST_DAY, days, q } from './series';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

const NO_COMPARISON = 'Stripe\u2019s list stopped at 4,000 transactions, inside the period before, so there is no comparison.';
const PARTIAL = 'More than 4,000 transactions in this period; the total is partial.';
const CUT_CHART = 'More than 20,000 transactions in this period; the total is partial and the chart starts at the first day read whole.';

const money = (value: number, extra: Partial<QueryResult> = {}): QueryResult => ({ status: 'ok', unit: 'currency', currency: 'USD', asOf: LAST_DAY, value, ...extra });

// Figures of five to nine characters, each in a card of one cell, the least the editor allows.
const FIGURES: [Query, QueryResult, string][] = [
  [q('prj_pay', 'revenue', 'total', 'today'), money(1_234_567, { previous: 1_000_000, note: PARTIAL }), '$1.2M'],
  [q('prj_site', 'visitors', 'total', '7d'), { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 9_999, previous: 9_000, note: PARTIAL }, '9,999'],
  [q('prj_site', 'avg_duration', 'total', '7d'), { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 4_332, note: PARTIAL }, '1h 12m'],
  [q('prj_pay', 'revenue', 'total', '7d'), money(31_880, { previous: 30_000, note: PARTIAL }), '$31,880'],
  [q('prj_pay', 'revenue', 'total', '28d'), money(999_999, { note: NO_COMPARISON }), '$999,999'],
  [q('prj_pay', 'revenue', 'total', '30d'), money(-123_456, { previous: -100_000, note: NO_COMPARISON }), '-$123,456'],
];
// The small cards of the issue users meet: three by two and four by two cells.
const SMALL = q('prj_pay', 'revenue', 'total', '90d');
const SMALLER = q('prj_pay', 'revenue', 'total', 'yesterday');
const WEEK = q('prj_pay', 'revenue', 'series', '7d');
const NINE_DAYS = q('prj_shop', 'revenue', 'series', '7d');
const CUT_TODAY = q('prj_pay', 'revenue', 'series', '30d');

const results: Record<string, QueryResult> = {
  ...Object.fromEntries(FIGURES.map(([query, result]) => [queryKey(query), result])),
  [queryKey(SMALL)]: money(31_880, { note: NO_COMPARISON }),
  [queryKey(SMALLER)]: money(31_880, { previous: 30_000, note: PARTIAL }),
  [queryKey(WEEK)]: money(4_200, { series: days([400, 520, 610, 580, 700, 640, 750]) }),
  [queryKey(NINE_DAYS)]: money(5_400, { series: days([400, 520, 610, 580, 700, 640, 750, 800, 400]) }),
  // A listing of 20,000 charges a day stops inside today: no day is read whole.
  [queryKey(CUT_TODAY)]: money(48_000, { series: [], note: CUT_CHART }),
};

const widget = (id: string, type: Widget['type'], x: number, y: number, w: number, h: number, query: Query): Widget => ({ id, type, x, y, w, h, queries: [query] });

const WIDGETS: Widget[] = [
  ...FIGURES.map(([query], i) => widget(`w_one${i}`, 'stat', i, 0, 1, 1, query)),
  widget('w_small', 'stat', 6, 0, 3, 2, SMALL),
  widget('w_smaller', 'stat', 9, 0, 4, 2, SMALLER),
  widget('w_cut', 'trend', 13, 0, 11, 3, CUT_TODAY),
  widget('w_week', 'trend', 0, 3, 24, 5, WEEK),
  widget('w_nine', 'trend', 0, 8, 24, 5, NINE_DAYS),
];
const STATS = WIDGETS.filter((w) => w.type === 'stat').map((w) => w.id!);

// The smallest card the editor allows of each type that shows figures or a title, one cell, and
// the small ones users meet: AI usage over six by two cells, a Figure over three by two.
const TOKENS = ['tokens', 'cost'].map((m) => q('prj_code', m, 'total', 'today'));
const one = (w: Omit<Widget, 'y' | 'w' | 'h'>): Widget => ({ ...w, y: 0, w: 1, h: 1 });
const SMALLEST: Widget[] = [
  one({ id: 's_stat', type: 'stat', x: 0, queries: [q('prj_pay', 'revenue', 'total', '30d')] }),
  one({ id: 's_trend', type: 'trend', x: 2, queries: [q('prj_site', 'visitors', 'series', '28d')] }),
  one({ id: 's_live', type: 'live', x: 4, queries: [q('prj_site', 'active_users', 'realtime', 'today')] }),
  one({ id: 's_list', type: 'list', x: 6, title: 'Top pages', queries: [q('prj_site', 'visitors', 'list', '7d', 'pages')] }),
  one({ id: 's_table', type: 'table', x: 8, title: 'Stores', queries: [q('prj_pay', 'revenue', 'total', '30d'), q('prj_shop', 'revenue', 'total', '30d')] }),
  one({ id: 's_tokens', type: 'tokens', x: 10, queries: [...TOKENS, q('prj_code', 'limits', 'limit', 'today')] }),
  one({ id: 's_goal', type: 'goal', x: 12, target: 20_000, queries: [q('prj_pay', 'mrr', 'total', 'today')] }),
  { id: 's_tokens_wide', type: 'tokens', x: 0, y: 2, w: 6, h: 2, queries: TOKENS },
  { id: 's_stat_narrow', type: 'stat', x: 8, y: 2, w: 3, h: 2, queries: [q('prj_pay', 'revenue', 'total', '30d')] },
];
// The headline figures of each card: what must be whole.
const HEADLINES = '.stat > .figure, .trend__head > .figure, .live > .figure, .goal__figures > .figure, .tokens__figure > .figure';

type Mode = 'wallpaper' | 'app';

const SIZES: Record<Mode, [number, number][]> = {
  wallpaper: [
    [1024, 768],
    [1280, 800],
    [1366, 768],
    [1920, 1080],
  ],
  app: [
    [1024, 700],
    [1280, 800],
    [1366, 768],
    [1920, 1080],
  ],
};

function crampedState(mode: Mode, widgets = WIDGETS): StateDocument {
  const { state } = fixtures();
  state.dashboards.push({ id: 'dash_cramped', name: 'Cramped', widgets });
  state.settings.displays['display-0'] = 'dash_cramped';
  state.settings.defaultDashboard = 'dash_cramped';
  state.snapshot = { ...state.snapshot!, results: { ...state.snapshot!.results, ...results } };
  if (mode === 'app') {
    delete state.displayKey;
    state.mode = 'app';
  }
  return state;
}

async function open(mode: Mode, widgets = WIDGETS): Promise<ShimPage> {
  const p = await h.open({ mode, state: crampedState(mode, widgets), width: 800, height: 600, ...(mode === 'wallpaper' ? { display: 'display-0' } : {}) });
  await p.page.locator(`[data-dashboard="dash_cramped"] [data-card-id="${widgets.at(-1)!.id}"]`).waitFor();
  if (widgets === WIDGETS) await p.page.locator('[data-dashboard="dash_cramped"] [data-card-id="w_nine"] canvas').first().waitFor();
  return p;
}

// Lays the page out at a window size and lets every card and chart follow it.
async function resize(p: ShimPage, width: number, height: number): Promise<void> {
  await p.page.setViewportSize({ width, height });
  await p.page.waitForFunction((w) => document.documentElement.clientWidth === w, width);
  for (let i = 0; i < 3; i++) await p.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(null))));
}

// What lies outside its place in the named cards: a figure cut or out of its card, a text laid
// (not hidden by a box of the card) outside the card or visibly cut without an ellipsis, and a
// note missing from a card with room for it.
async function cardFaults(p: ShimPage, ids: string[], noted: string[]): Promise<string[]> {
  return p.page.evaluate(
    ([ids, noted]) => {
      const faults: string[] = [];
      const inside = (a: DOMRect, b: DOMRect) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
      const show = (r: DOMRect) => `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
      for (const id of ids) {
        const card = document.querySelector(`[data-card-id="${id}"]`)!;
        const box = card.getBoundingClientRect();
        const figure = card.querySelector<HTMLElement>('.figure');
        if (!figure) faults.push(`${id}: no figure`);
        else {
          const text = figure.textContent ?? '';
          if (figure.scrollWidth > figure.clientWidth) faults.push(`${id}: "${text}" needs ${figure.scrollWidth}px and gets ${figure.clientWidth}`);
          if (!inside(figure.getBoundingClientRect(), box)) faults.push(`${id}: "${text}" out of its card`);
          if (figure.getBoundingClientRect().height < 1) faults.push(`${id}: "${text}" not drawn`);
        }
        const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent?.trim();
          const parent = node.parentElement;
          if (!text || !parent || getComputedStyle(parent).visibility === 'hidden') continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const whole = range.getBoundingClientRect();
          if (whole.width === 0 && whole.height === 0) continue;
          // What of it the boxes inside the card leave to be seen.
          let seen = { left: whole.left, right: whole.right, top: whole.top, bottom: whole.bottom };
          let cutBy: Element | null = null;
          for (let el: Element | null = parent; el && el !== card; el = el.parentElement) {
            if (getComputedStyle(el).overflow === 'visible') continue;
            const r = el.getBoundingClientRect();
            const next = { left: Math.max(seen.left, r.left), right: Math.min(seen.right, r.right), top: Math.max(seen.top, r.top), bottom: Math.min(seen.bottom, r.bottom) };
            // A glyph's box stands out of a tight line a little above and below; its ink does not.
            const spare = Math.max(1, (whole.bottom - whole.top) * 0.2);
            if (next.right - next.left < seen.right - seen.left - 1 || next.bottom - next.top < seen.bottom - seen.top - spare) cutBy ??= el;
            seen = next;
          }
          if (seen.right - seen.left <= 1 || seen.bottom - seen.top <= 1) continue;
          const shown = new DOMRect(seen.left, seen.top, seen.right - seen.left, seen.bottom - seen.top);
          if (!inside(shown, box)) faults.push(`${id}: "${text.slice(0, 30)}" laid outside its card: ${show(shown)} in ${show(box)}`);
          const ellipsis = cutBy === parent && getComputedStyle(parent).textOverflow === 'ellipsis';
          if (cutBy && !ellipsis) faults.push(`${id}: "${text.slice(0, 30)}" cut: ${show(shown)} of ${show(whole)}`);
        }
        if (noted.includes(id)) {
          const note = card.querySelector<HTMLElement>('.card__note');
          const r = note?.getBoundingClientRect();
          const line = note ? parseFloat(getComputedStyle(note).lineHeight) : 0;
          if (!note || !r || r.height < line - 1 || !inside(r, box)) faults.push(`${id}: note not shown in its card`);
          else if (note.title !== note.textContent) faults.push(`${id}: note not whole on hover`);
        }
      }
      return faults;
    },
    [ids, noted] as const,
  );
}

// What of the named cards' headline figures and titles is not whole in sight: a figure cut, out of
// its card or hidden by a box of it; a title hidden, wrapped or cut without an ellipsis.
async function headFaults(p: ShimPage, ids: string[], figures: string): Promise<string[]> {
  return p.page.evaluate(
    ([ids, figures]) => {
      const faults: string[] = [];
      const inside = (a: DOMRect, b: DOMRect) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
      const show = (r: DOMRect) => `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
      // The box of the card or inside it that hides part of `el`, if any.
      const hiddenBy = (el: Element, card: Element): Element | null => {
        const r = el.getBoundingClientRect();
        for (let up = el.parentElement; up; up = up.parentElement) {
          if ((up === card || getComputedStyle(up).overflow !== 'visible') && !inside(r, up.getBoundingClientRect())) return up;
          if (up === card) return null;
        }
        return null;
      };
      for (const id of ids) {
        const card = document.querySelector(`[data-card-id="${id}"]`)!;
        const found = card.querySelectorAll<HTMLElement>(figures);
        if (card.matches('.card--stat, .card--trend, .card--live, .card--goal, .card--tokens') && found.length === 0) faults.push(`${id}: no figure`);
        for (const figure of found) {
          const text = figure.textContent ?? '';
          const r = figure.getBoundingClientRect();
          if (figure.scrollWidth > figure.clientWidth) faults.push(`${id}: "${text}" needs ${figure.scrollWidth}px wide and gets ${figure.clientWidth}`);
          if (figure.scrollHeight > figure.clientHeight) faults.push(`${id}: "${text}" needs ${figure.scrollHeight}px high and gets ${figure.clientHeight}`);
          if (r.width < 1 || r.height < 1) faults.push(`${id}: "${text}" not drawn`);
          const by = hiddenBy(figure, card);
          if (by) faults.push(`${id}: "${text}" ${show(r)} cut by ${by.className} ${show(by.getBoundingClientRect())}`);
        }
        const title = card.querySelector<HTMLElement>('.card__title');
        if (!title) faults.push(`${id}: no title`);
        else {
          const text = title.textContent ?? '';
          const r = title.getBoundingClientRect();
          const style = getComputedStyle(title);
          const by = hiddenBy(title, card);
          if (r.width < 1 || r.height < 1 || by) faults.push(`${id}: title "${text}" ${show(r)} not in sight${by ? `, cut by ${by.className} ${show(by.getBoundingClientRect())}` : ''}`);
          if (style.whiteSpace !== 'nowrap' || r.height > parseFloat(style.lineHeight) * 1.5) faults.push(`${id}: title "${text}" not on one line`);
          if (title.scrollWidth > title.clientWidth && style.textOverflow !== 'ellipsis') faults.push(`${id}: title "${text}" cut without an ellipsis`);
          if (title.title !== text) faults.push(`${id}: title "${text}" not whole on hover`);
        }
      }
      return faults;
    },
    [ids, figures] as const,
  );
}

describe.each(['wallpaper', 'app'] as const)('the smallest cards of each type, %s', (mode) => {
  test('show their headline figures whole, their titles in sight, and every other figure and line whole or not at all, masked or not', async () => {
    const p = await open(mode, SMALLEST);
    const ids = SMALLEST.map((w) => w.id!);
    const faults: string[] = [];
    for (const masking of ['off', 'numbers'] as const) {
      const doc = crampedState(mode, SMALLEST);
      doc.settings.privacy = masking;
      await p.push('state', doc);
      for (const [width, height] of SIZES[mode]) {
        await resize(p, width, height);
        if (masking === 'off') await p.screenshot(`smallest-${mode}-${width}`);
        faults.push(...(await headFaults(p, ids, HEADLINES)).map((f) => `${masking} ${width}: ${f}`));
        // A list's or a table's rows, a limit's figure, a goal's target: whole, or left out.
        faults.push(...(await cardFaults(p, ids, [])).map((f) => `${masking} ${width}: ${f}`));
      }
    }
    expect(faults).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

describe.each(['wallpaper', 'app'] as const)('the smallest cards, %s', (mode) => {
  test('keep each figure whole and every text inside the card, masked or not', async () => {
    const p = await open(mode);
    const faults: string[] = [];
    for (const [width, height] of SIZES[mode]) {
      await resize(p, width, height);
      await p.screenshot(`cramped-${mode}-${width}`);
      faults.push(...(await cardFaults(p, STATS, ['w_small', 'w_smaller'])).map((f) => `${width}: ${f}`));
    }
    // The figures shown are the cards' own, whole or in their compact form.
    const shown = await p.page.locator('[data-card-id^="w_one"] .figure').allTextContents();
    FIGURES.forEach(([, , whole], i) => expect(shown[i] === whole || /^-?\$?\d+(\.\d)?[kKMB]$/.test(shown[i] ?? ''), `${shown[i]} for ${whole}`).toBe(true));

    const masked = crampedState(mode);
    masked.settings.privacy = 'numbers';
    await p.push('state', masked);
    await p.page.locator('[data-card-id="w_one0"] .figure[data-masked]').waitFor();
    for (const [width, height] of SIZES[mode]) {
      await resize(p, width, height);
      faults.push(...(await cardFaults(p, STATS, ['w_small', 'w_smaller'])).map((f) => `masked ${width}: ${f}`));
    }
    expect(faults).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a chart over seven or nine days names each day once, under its point', async () => {
    const p = await open(mode);
    // The labels each chart draws on its canvas, as drawn since the canvas was last cleared.
    await p.page.evaluate(() => {
      const drawn = new Map<HTMLCanvasElement, { text: string; x: number }[]>();
      Object.assign(window, { __drawn: drawn });
      const proto = CanvasRenderingContext2D.prototype;
      const { clearRect, fillText } = proto;
      proto.clearRect = function (x, y, w, h) {
        if (x <= 0 && y <= 0 && w >= this.canvas.width && h >= this.canvas.height) drawn.set(this.canvas, []);
        clearRect.call(this, x, y, w, h);
      };
      proto.fillText = function (text, x, y, most) {
        if (this.canvas instanceof HTMLCanvasElement && text) drawn.set(this.canvas, [...(drawn.get(this.canvas) ?? []), { text, x }]);
        fillText.call(this, text, x, y, most);
      };
    });
    const faults: string[] = [];
    for (const [width, height] of SIZES[mode]) {
      await resize(p, width, height);
      for (const id of ['w_week', 'w_nine']) {
        const labels = await p.page.evaluate((card) => {
          const canvas = document.querySelector<HTMLCanvasElement>(`[data-card-id="${card}"] canvas`)!;
          const drawn = (window as unknown as { __drawn: Map<HTMLCanvasElement, { text: string; x: number }[]> }).__drawn;
          return (drawn.get(canvas) ?? []).filter((l) => /^[A-Z][a-z]{2} \d{1,2}$/.test(l.text));
        }, id);
        const names = labels.map((l) => l.text);
        if (names.length < 2) faults.push(`${width} ${id}: ${names.length} day labels`);
        if (new Set(names).size !== names.length) faults.push(`${width} ${id}: ${names.join(', ')}`);
        // Days of one month: each label stands as far from the first as its day is.
        const day = (text: string) => Number(text.split(' ')[1]);
        const a = labels[0];
        const b = labels[labels.length - 1];
        if (a && b && a !== b) {
          const perDay = (b.x - a.x) / (day(b.text) - day(a.text));
          for (const l of labels) {
            if (Math.abs(a.x + (day(l.text) - day(a.text)) * perDay - l.x) > 2) faults.push(`${width} ${id}: ${l.text} not under its day: ${labels.map((x) => `${x.text}@${Math.round(x.x)}`).join(' ')}`);
          }
        }
      }
    }
    expect(faults).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

test('a chart whose listing stops inside today says there is no day to draw, not "yet"', async () => {
  const p = await open('wallpaper');
  const body = (await p.page.locator('[data-card-id="w_cut"] .card__body').textContent()) ?? '';
  expect(body).toContain('$48,000');
  expect(body).toContain('The list stopped inside today, so there is no day to draw.');
  expect(body).not.toContain('yet');
  expect(await p.page.locator('[data-card-id="w_cut"] .card__note').textContent()).toBe(CUT_CHART);
  expect(p.errors).toEqual([]);
  await p.close();
});
