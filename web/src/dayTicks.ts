// Where a chart over days names its days: on the days' own points, never between them (a tick
// every few hours names one day several times), every day where the labels fit, else every second,
// third... day, counted from the first.

const DAY = 86_400;
const STEPS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 30, 60, 91, 182, 365];

// `days`: the points' times in seconds, in order; `plotWidth`: the width they are spread over;
// `labelSpace`: the least distance between two labels' centres.
export function dayTicks(days: readonly number[], plotWidth: number, labelSpace: number): number[] {
  const first = days[0];
  const last = days[days.length - 1];
  if (first === undefined || last === undefined) return [];
  // Whole days from the first: a point at local midnight moves an hour with daylight saving time.
  const index = (t: number) => Math.round((t - first) / DAY);
  const span = index(last);
  const perDay = span > 0 ? plotWidth / span : plotWidth;
  const step = STEPS.find((s) => s * perDay >= labelSpace) ?? span + 1;
  const seen = new Set<number>();
  return days.filter((t) => {
    const i = index(t);
    if (i % step !== 0 || seen.has(i)) return false;
    seen.add(i);
    return true;
  });
}
