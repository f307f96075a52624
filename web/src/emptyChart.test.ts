import { expect, test } from 'vitest';
import { emptyChartText } from './emptyChart';
import type { QueryResult } from './types';

const CUT = 'More than 4,000 transactions in this period; the total is partial and the chart starts at the first day read whole.';
const day = (t: number) => ({ t, v: 12 });

test.each<[string, Partial<QueryResult>, string]>([
  ['a listing cut inside today', { value: 31_880, series: [], note: CUT }, 'The list stopped inside today, so there is no day to draw.'],
  ['a listing cut inside yesterday', { value: 31_880, series: [day(1_765_843_200)], note: CUT }, 'The list stopped inside yesterday, so only today is whole: too few days to draw.'],
  ['a new source with one day', { series: [day(1_765_843_200)] }, 'Not enough days to draw yet.'],
  ['a log scan still under way', { value: 5, series: [], note: 'Still reading older sessions; totals will grow and the chart starts at the first day read whole.' }, 'Not enough days to draw yet.'],
  ['another note', { value: 5, series: [], note: 'Older days are still loading\u2026' }, 'Not enough days to draw yet.'],
])('%s', (_name, result, text) => {
  expect(emptyChartText({ status: 'ok', unit: 'currency', asOf: 0, ...result })).toBe(text);
});
