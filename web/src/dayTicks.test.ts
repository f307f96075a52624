import { describe, expect, test } from 'vitest';
import { dayTicks } from './dayTicks';

const DAY = 86_400;
// 2025-12-10 00:00 UTC onwards.
const FIRST = 1_765_324_800;
const week = Array.from({ length: 7 }, (_, i) => FIRST + i * DAY);

describe('dayTicks', () => {
  test.each([
    ['every day where each has room', week, 1800, 70, [0, 1, 2, 3, 4, 5, 6]],
    ['every second day where one has not', week, 300, 70, [0, 2, 4, 6]],
    ['every third day', week, 180, 70, [0, 3, 6]],
    ['the first day alone where no step fits', week, 20, 70, [0]],
    ['one point', [FIRST], 500, 70, [0]],
    ['no point', [], 500, 70, []],
  ])('%s', (_name, days, width, space, expected) => {
    expect(dayTicks(days, width, space)).toEqual(expected.map((i) => FIRST + i * DAY));
  });

  test('a missing day keeps the others on their own step, each named once', () => {
    const gap = week.filter((_, i) => i !== 2);
    expect(dayTicks(gap, 300, 70)).toEqual([0, 4, 6].map((i) => FIRST + i * DAY));
  });

  test('days at local midnight across a change of clocks stay whole days apart', () => {
    const shifted = [FIRST, FIRST + DAY - 3600, FIRST + 2 * DAY - 3600, FIRST + 3 * DAY - 3600];
    expect(dayTicks(shifted, 1000, 70)).toEqual(shifted);
  });
});
