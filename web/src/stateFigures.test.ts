import { expect, test } from 'vitest';
import { RANGES } from './query';
import { rangeChoices, titleRange } from './stateFigures';
import type { Query, StateDocument } from './types';

const doc = {
  providers: [{ id: 'github' }, { id: 'stripe' }, { id: 'plausible' }, { id: 'betterstack' }],
  sources: [
    { id: 'src_gh', provider: 'github' },
    { id: 'src_st', provider: 'stripe' },
    { id: 'src_pl', provider: 'plausible' },
    { id: 'src_bs', provider: 'betterstack' },
  ],
  projects: [
    { id: 'prj_repo', sourceId: 'src_gh' },
    { id: 'prj_shop', sourceId: 'src_st' },
    { id: 'prj_site', sourceId: 'src_pl' },
    { id: 'prj_api', sourceId: 'src_bs' },
  ],
} as unknown as StateDocument;

const q = (projectId: string, metric: string, kind: Query['kind'], range = '7d'): Query => ({ projectId, metric, kind, range });

test.each<[string, Query[], string]>([
  ['stars as they stand', [q('prj_repo', 'stars', 'total')], ''],
  ['stars gained over the range', [q('prj_repo', 'new_stars', 'total')], 'Last 7 days'],
  ['MRR as it stands', [q('prj_shop', 'mrr', 'total', '30d')], ''],
  ['MRR day by day', [q('prj_shop', 'mrr', 'series', '30d')], 'Last 30 days'],
  ['visitors over the range', [q('prj_site', 'visitors', 'total', '28d')], 'Last 28 days'],
  ['visitors now', [q('prj_site', 'visitors', 'realtime')], ''],
  ['a table of stars and views', [q('prj_repo', 'stars', 'total'), q('prj_repo', 'views', 'total', '90d')], 'Last 90 days'],
  ['one metric id that is a state figure elsewhere', [q('prj_site', 'mrr', 'total')], 'Last 7 days'],
  ...RANGES.map((range): [string, Query[], string] => [`a response time of the last 24 hours asked for ${range}`, [q('prj_api', 'response_time', 'total', range)], '']),
  ['a table of uptime and response time', [q('prj_api', 'response_time', 'total', '90d'), q('prj_api', 'uptime', 'total', '90d')], 'Last 90 days'],
])('%s: "%s"', (_, queries, range) => {
  expect(titleRange(doc, queries)).toBe(range);
});

test('no range is offered for a figure the provider answers over its own window', () => {
  expect(rangeChoices('betterstack', 'response_time')).toEqual([]);
  expect(rangeChoices('betterstack', 'uptime')).toEqual(RANGES);
  expect(rangeChoices('uptimerobot', 'response_time')).toEqual(RANGES);
});
