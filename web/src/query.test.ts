import { describe, expect, test } from 'vitest';
import { parseQuery, previousLabel, queryKey, widgetQueries } from './query';

describe('query keys', () => {
  test.each([
    [{ projectId: 'abc', metric: 'visitors', kind: 'series', range: '7d' }, 'abc|visitors|series|7d|'],
    [{ projectId: 'abc', metric: 'visitors', kind: 'list', range: '28d', dimension: 'pages' }, 'abc|visitors|list|28d|pages'],
    [{ projectId: 'abc', metric: 'visitors', kind: 'list', range: '28d', dimension: '' }, 'abc|visitors|list|28d|'],
    [{ projectId: 'a|b', metric: 'm|n', kind: 'total', range: 'today', dimension: null }, 'a|b|m|n|total|today|'],
  ] as const)('%o is keyed %s', (q, key) => {
    expect(queryKey(q)).toBe(key);
  });
});

describe('reading queries as the core does', () => {
  test.each([
    [{ projectId: 'p', metric: 'm', kind: 'total', range: '7d', dimension: null }, { projectId: 'p', metric: 'm', kind: 'total', range: '7d' }],
    [{ projectId: 'p', metric: 'm', kind: 'list', range: 'x', dimension: 'd', extra: 1 }, { projectId: 'p', metric: 'm', kind: 'list', range: 'x', dimension: 'd' }],
    [{ projectId: 'p', metric: 'm', kind: 'Total', range: '7d' }, null],
    [{ projectId: 'p', metric: 'm', kind: 'total' }, null],
    [{ projectId: 1, metric: 'm', kind: 'total', range: '7d' }, null],
    [{ projectId: 'p', metric: 'm', kind: 'total', range: '7d', dimension: 3 }, null],
    [['p'], null],
  ])('%o reads as %o', (value, expected) => {
    expect(parseQuery(value)).toEqual(expected);
  });

  test('a widget with one bad query contributes none, like the core', () => {
    const good = { projectId: 'p', metric: 'm', kind: 'total', range: '7d' };
    expect(widgetQueries({ queries: [good, good] })).toHaveLength(2);
    expect(widgetQueries({ queries: [good, { metric: 'm' }] })).toEqual([]);
    expect(widgetQueries({ queries: 'p|m' })).toEqual([]);
    expect(widgetQueries({})).toEqual([]);
  });

  test('the period a change is measured against', () => {
    expect(previousLabel('today')).toBe('vs yesterday');
    expect(previousLabel('28d')).toBe('vs previous 28 days');
    expect(previousLabel('14d')).toBe('vs previous period');
  });
});
