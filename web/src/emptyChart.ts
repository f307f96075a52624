// What a chart says when it has fewer than two days to draw. A connector whose listing stopped
// short leaves out the days it did not read whole and says so in the result's note; when it stopped
// inside today or yesterday, every later fetch stops there too, so waiting brings no more days. A
// reading still under way (older session logs) will bring them: that one is only "yet".
import type { QueryResult } from './types';

const CUT_CHART = 'the chart starts at the first day read whole';
const STILL_READING = 'Still reading';

export function emptyChartText(r: QueryResult): string {
  const drawn = r.series?.length ?? 0;
  const note = r.note ?? '';
  if (!note.includes(CUT_CHART) || note.startsWith(STILL_READING)) return 'Not enough days to draw yet.';
  return drawn === 0
    ? 'The list stopped inside today, so there is no day to draw.'
    : 'The list stopped inside yesterday, so only today is whole: too few days to draw.';
}
