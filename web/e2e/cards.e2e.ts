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

const results: Record<string, QueryResult> = {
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
    const shares = await p.page.$$eval('.list__row', (els) =>
      els.map((row) => {
        const label = row.querySelector('.list__label')!;
        const extra = row.querySelector('.list__extra');
        return {
          label: label.textContent ?? '',
          labelShown: label.clientWidth,
          labelCut: label.scrollWidth > label.clientWidth + 1,
          extra: extra?.textContent ?? '',
          extraShown: extra?.clientWidth ?? 0,
          extraCut: extra ? extra.scrollWidth > extra.clientWidth + 1 : false,
        };
      }),
    );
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
      expect(s.labelShown, s.label).toBeGreaterThan(40);
    }
    // A short label leaves room for its day.
    expect(shares.find((s) => s.label === 'Notes')?.extraCut).toBe(false);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
