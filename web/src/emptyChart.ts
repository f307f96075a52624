// What a chart says when it has fewer than two days to draw. A connector whose listing stopped
// short leaves out the days it did not read whole and says so in the result's note; when it stopped
// inside today or yesterday, every later fetch stops there too, so waiting brings no more days.
import type { QueryResult } from './types';

const CUT_CHART = 'the chart starts at the first day read whole';

export function emptyChartText(r: QueryResult): string {
  const drawn = r.series?.length ?? 0;
  if (!r.note?.includes(CUT_CHART)) return 'Not enough days to draw yet.';
  return drawn === 0
    ? 'The list stopped inside today, so there is no day to draw.'
    : 'The list stopped inside yesterday, so only today is whole: too few days to draw.';
}
