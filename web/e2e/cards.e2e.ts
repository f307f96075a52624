// What a card's title line says of its figures, and how a top list shares a row between its label
// and the text beside it, with sources described as the program describes them.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { queryKey } from '../src/query';
import type { Query, QueryResult, StateDocument, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import { withTenSources } from './sources';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

const q = (provider: string, metric: string, kind: Query['kind'], range: string, dimension?: string): Query => ({
  projectId: `prj_${provider}`,
  metric,
  kind,
  range,
  ...(dimension ? { dimension } : {}),
});

const STARS = q('github', 'stars', 'total', '7d');
const NEW_STARS = q('github', 'new_stars', 'total', '7d');
const MRR = q('stripe', 'mrr', 'total', '30d');
const MRR_DAYS = q('stripe', 'mrr', 'series', '30d');
const SUBSCRIBERS = q('convertkit', 'subscribers', 'total', '7d');
const REFERRERS = q('github', 'views', 'list', '7d', 'referrers');
const PATHS = q('github', 'views', 'list', '28d', 'paths');
const POSTS = q('substack', 'reactions', 'list', '90d', 'posts');
const BREAKDOWN = [q('github', 'views', 'list', '7d', 'paths'), q('github', 'unique_visitors', 'list', '7d', 'paths')];
const ACROSS = [q('github', 'views', 'total', '7d'), q('plausible', 'visitors', 'total', '7d')];

const AS_OF = 1_765_843_200;
const rows = (list: [string, number, string?][]): QueryResult => ({
  status: 'ok',
  unit: 'count',
  asOf: AS_OF,
  rows: list.map(([label, value, extra]) => (extra ? { label, value, extra } : { label, value })),
});

const UPTIME = q('uptimerobot', 'uptime', 'total', '7d');
const OUTAGES = q('uptimerobot', 'downtime', 'list', '30d', 'incidents');

const results: Record<string, QueryResult> = {
  [queryKey(UPTIME)]: { status: 'ok', unit: 'percent', asOf: AS_OF, value: 99.982, previous: 99.9 },
  [queryKey(OUTAGES)]: { ...rows([['Checkout: Connection Timeout', 6840, 'ongoing'], ['API', 300, '2026-12-14'], ['Website', 120, '2026-12-02']]), unit: 'duration' },
  [queryKey(POSTS)]: rows([
    ['How we grew a newsletter to ten thousand readers without spending on ads', 412, '2026-12-16'],
    ['Notes', 97, '2026-12-02'],
  ]),
  [queryKey(PATHS)]: rows([
    ['/acme/rocket/blob/main/docs/getting-started/installation.md', 880, 'Installing Rocket on Linux, macOS and Windows · acme/rocket'],
    ['/acme/rocket', 310, 'acme/rocket: a launcher'],
  ]),
};

function widget(id: string, type: Widget['type'], x: number, y: number, w: number, h: number, queries: Query[]): Widget {
  return { id, type, x, y, w, h, queries };
}

function cardsState(widgets: Widget[]): StateDocument {
  const { state } = fixtures();
  const doc = withTenSources(state);
  doc.dashboards = [{ id: 'dash_cards', name: 'Cards', widgets }];
  doc.settings.displays['display-0'] = 'dash_cards';
  doc.snapshot = { ...doc.snapshot, results };
  return { ...doc, displayKey: 'display-0' };
}

async function open(widgets: Widget[], width = 1920, height = 1080): Promise<ShimPage> {
  const p = await h.open({ mode: 'wallpaper', display: 'display-0', state: cardsState(widgets), width, height });
  await p.page.locator('[data-dashboard="dash_cards"]').waitFor();
  return p;
}

async function openApp(widgets: Widget[], width: number, height: number): Promise<ShimPage> {
  const doc = cardsState(widgets);
  doc.mode = 'app';
  delete doc.displayKey;
  doc.settings.defaultDashboard = 'dash_cards';
  const p = await h.open({ mode: 'app', state: doc, width, height });
  await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
  return p;
}

// What shows of the texts of the cards: each box as far as the boxes around it that clip let it
// show, with how wide its text would be.
interface Shown {
  card: string;
  part: string;
  text: string;
  box: { top: number; bottom: number; left: number; right: number; width: number; height: number };
  shown: { top: number; bottom: number; width: number; height: number };
  textWidth: number;
}

async function shownTexts(p: ShimPage, scope: string): Promise<Shown[]> {
  return p.page.$$eval(`${scope} [data-card] :is(.card__title, .card__sub, .figure, .list__label, .list__extra)`, (els) =>
    els.map((el) => {
      const b = el.getBoundingClientRect();
      let [top, bottom, left, right] = [b.top, b.bottom, b.left, b.right];
      for (let a = el.parentElement; a; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
          const c = a.getBoundingClientRect();
          [top, bottom, left, right] = [Math.max(top, c.top), Math.min(bottom, c.bottom), Math.max(left, c.left), Math.min(right, c.right)];
        }
        if (a.hasAttribute('data-card')) break;
      }
      const seen = bottom > top && right > left;
      return {
        card: el.closest('[data-card]')?.getAttribute('data-card-id') ?? '',
        part: [...el.classList].find((c) => /^(card__|list__|figure--)/.test(c)) ?? '',
        text: el.textContent ?? '',
        box: { top: b.top, bottom: b.bottom, left: b.left, right: b.right, width: b.width, height: b.height },
        shown: { top, bottom, width: seen ? right - left : 0, height: seen ? bottom - top : 0 },
        textWidth: el.scrollWidth,
      };
    }),
  );
}

async function head(p: ShimPage, id: string): Promise<[string, string]> {
  const card = p.page.locator(`[data-card-id="${id}"]`);
  const sub = card.locator('.card__sub');
  return [(await card.locator('.card__title').textContent()) ?? '', (await sub.count()) ? ((await sub.textContent()) ?? '') : ''];
}

describe('card titles', () => {
  test('name the range a figure counts over, the breakdown of a list and the project of a table', async () => {
    const cases: [Widget, string, string][] = [
      [widget('t_stars', 'stat', 0, 0, 6, 3, [STARS]), 'Stars', 'acme/rocket'],
      [widget('t_new_stars', 'stat', 6, 0, 6, 3, [NEW_STARS]), 'New stars', 'acme/rocket · Last 7 days'],
      [widget('t_mrr', 'stat', 12, 0, 6, 3, [MRR]), 'MRR', 'Acme Inc.'],
      [widget('t_subscribers', 'goal', 18, 0, 6, 3, [SUBSCRIBERS]), 'Active subscribers', 'Acme Weekly'],
      [widget('t_mrr_days', 'trend', 0, 3, 12, 4, [MRR_DAYS]), 'MRR', 'Acme Inc. · Last 30 days'],
      [widget('t_referrers', 'list', 12, 3, 6, 4, [REFERRERS]), 'Top referrers by views', 'acme/rocket · Last 7 days'],
      [widget('t_posts', 'list', 18, 3, 6, 4, [POSTS]), 'Top posts by likes', 'Acme Notes · Last 90 days'],
      [widget('t_breakdown', 'table', 0, 7, 12, 4, BREAKDOWN), 'Views', 'acme/rocket · Last 7 days'],
      [widget('t_across', 'table', 12, 7, 12, 4, ACROSS), 'Views', 'Last 7 days'],
    ];
    const withTarget = cases.map(([w]) => (w.type === 'goal' ? { ...w, target: 5000 } : w));
    const p = await open(withTarget);
    for (const [w, title, sub] of cases) expect(await head(p, w.id ?? ''), w.id).toEqual([title, sub]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

describe('top lists', () => {
  test.each([
    [1280, 800, 4],
    [1280, 800, 6],
    [1920, 1080, 4],
  ])('at %i x %i, %i columns wide, give the label the room first and write days as the charts do', async (width, height, w) => {
    const p = await open([widget('l_posts', 'list', 0, 0, w, 4, [POSTS]), widget('l_paths', 'list', w, 0, w, 4, [PATHS])], width, height);
    const shares: { label: string; labelShown: number; labelCut: boolean; extra: string; extraShown: number; extraCut: boolean }[] = [];
    for (const t of await shownTexts(p, '')) {
      if (t.part === 'list__label') shares.push({ label: t.text, labelShown: t.shown.width, labelCut: t.textWidth > t.box.width + 1, extra: '', extraShown: 0, extraCut: false });
      const last = shares[shares.length - 1];
      if (t.part === 'list__extra' && last) Object.assign(last, { extra: t.text, extraShown: t.shown.width, extraCut: t.textWidth > t.shown.width + 1 });
    }
    expect(shares.map((s) => s.extra)).toEqual([
      'Dec 16',
      'Dec 2',
      'Installing Rocket on Linux, macOS and Windows · acme/rocket',
      'acme/rocket: a launcher',
    ]);
    for (const s of shares) {
      // While the label is cut, nothing of the text beside it is shown.
      if (s.labelCut) expect(s.extraShown, s.label).toBeLessThanOrEqual(1);
      // A cut text beside a whole label is fine; a label cut beside a whole text is not.
      if (s.extraShown > 1 && !s.extraCut) expect(s.labelCut, s.label).toBe(false);
      // A label is whole, or cut to no less than a few words.
      if (s.labelCut) expect(s.labelShown, s.label).toBeGreaterThan(40);
    }
    // A short label leaves room for its day.
    const notes = shares.find((s) => s.label === 'Notes');
    expect(notes?.extraShown).toBeGreaterThan(1);
    expect(notes?.extraCut).toBe(false);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});

describe('small cards in the app', () => {
  test.each([
    [1280, 800],
    [1440, 900],
    [1920, 1080],
  ])('at %i x %i, a 4x2 figure shows its whole number and a list its extra text whole or not at all, in the preview and the editor', async (width, height) => {
    const widgets = [
      widget('s_uptime', 'stat', 0, 0, 4, 2, [UPTIME]),
      widget('s_outages', 'list', 4, 0, 4, 4, [OUTAGES]),
      widget('s_outages_wide', 'list', 8, 0, 6, 4, [OUTAGES]),
      widget('s_posts', 'list', 14, 0, 5, 4, [POSTS]),
    ];
    const p = await openApp(widgets, width, height);
    const faults = async (scope: string, place: string): Promise<string[]> => {
      const texts = await shownTexts(p, scope);
      const out: string[] = [];
      const number = texts.find((t) => t.card === 's_uptime' && t.part === 'figure--xl');
      if (!number) return [`${place}: no figure`];
      if (number.shown.height < number.box.height - 0.5 || number.shown.width < number.box.width - 0.5)
        out.push(`${place}: ${number.shown.height.toFixed(1)} of the figure's ${number.box.height.toFixed(1)} px shown`);
      // What shows of the title line lies above the figure.
      for (const t of texts.filter((x) => x.card === 's_uptime' && x.part.startsWith('card__') && x.shown.height > 0.5)) {
        if (t.shown.bottom > number.box.top + 0.5) out.push(`${place}: "${t.text}" over the figure`);
      }
      for (const t of texts.filter((x) => x.part === 'list__extra' && x.shown.width > 0.5)) {
        if (t.shown.width < t.box.width - 0.5 || t.shown.height < t.box.height - 0.5 || t.textWidth > t.box.width + 1)
          out.push(`${place}: "${t.text}" cut to ${t.shown.width.toFixed(1)} of ${t.textWidth} px`);
      }
      return out;
    };
    const found = await faults('main.page[data-page="dashboard"] .dashboards__view', 'preview');
    // A day beside a short label is not dropped while there is room for it.
    const shown = (await shownTexts(p, '.dashboards__view')).filter((t) => t.part === 'list__extra' && t.shown.width > 0.5).map((t) => t.text);
    if (width === 1920) expect(shown).toContain('Dec 2');
    await p.screenshot(`cards-small-preview-${width}`);
    await p.page.getByRole('button', { name: 'Edit', exact: true }).click();
    await p.page.locator('.editor .edit-item [data-card]').first().waitFor();
    found.push(...(await faults('.editor', 'editor')));
    await p.screenshot(`cards-small-editor-${width}`);
    expect(found).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
