// The days and queries the figures' tests build their results from.
import type { Point, Query } from '../src/types';

export const DAY = 86_400;
// 2025-12-16, the last day of every series the tests draw.
export const LAST_DAY = 1_765_843_200;

// Daily points ending on LAST_DAY, one a day.
export function days(values: number[]): Point[] {
  return values.map((v, i) => ({ t: LAST_DAY - (values.length - 1 - i) * DAY, v }));
}

export const q = (projectId: string, metric: string, kind: Query['kind'], range: string, dimension?: string): Query =>
  dimension ? { projectId, metric, kind, range, dimension } : { projectId, metric, kind, range };
