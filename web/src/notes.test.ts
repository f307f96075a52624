import { expect, test } from 'vitest';
import { noteLine, type FigureNote } from './notes';

const n = (metric: string, note?: string): FigureNote => ({ metric, note });

test.each<[string, FigureNote[], string]>([
  ['a figure alone', [n('Response time', 'last 24 hours')], 'last 24 hours'],
  ['one column of a table', [n('Response time', 'last 24 hours'), n('Uptime'), n('Incidents')], 'Response time: last 24 hours'],
  ['one column across projects', [n('Response time', 'last 24 hours'), n('Response time', 'last 24 hours'), n('Uptime')], 'Response time: last 24 hours'],
  ['every column', [n('Incidents', 'Only the most recent incidents were read.'), n('Downtime', 'Only the most recent incidents were read.')], 'Only the most recent incidents were read.'],
  [
    'some columns each',
    [n('Uptime', 'Mean across monitors.'), n('Incidents', 'Partial.'), n('Downtime', 'Partial.'), n('Monitors down')],
    'Uptime: Mean across monitors. Incidents, Downtime: Partial.',
  ],
  ['one metric of several projects', [n('Views', 'Counted 14 days.'), n('Views')], 'Counted 14 days.'],
  ['no note', [n('Uptime'), n('Incidents', '  ')], ''],
])('%s', (_, figures, line) => {
  expect(noteLine(figures)).toBe(line);
});
