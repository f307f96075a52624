import { describe, expect, test } from 'vitest';
import { queryKey } from './query';
import { buildTable } from './table';
import type { Query, QueryResult } from './types';

const list = (projectId: string, metric: string): Query => ({ projectId, metric, kind: 'list', range: '7d', dimension: 'pages' });
const total = (projectId: string, metric: string): Query => ({ projectId, metric, kind: 'total', range: '30d' });

describe('table widget model', () => {
  test('lists side by side join their rows by label, in order of first appearance', () => {
    const results: Record<string, QueryResult> = {
      [queryKey(list('p', 'visitors'))]: {
        status: 'ok',
        unit: 'count',
        asOf: 0,
        rows: [
          { label: '/', value: 10 },
          { label: '/a', value: 5 },
        ],
      },
      [queryKey(list('p', 'revenue'))]: {
        status: 'ok',
        unit: 'currency',
        currency: 'EUR',
        asOf: 0,
        rows: [
          { label: '/b', value: 7 },
          { label: '/', value: 3 },
        ],
      },
    };
    const t = buildTable([list('p', 'visitors'), list('p', 'revenue')], (q) => results[queryKey(q)]);
    expect(t.byProject).toBe(false);
    expect(t.rows.map((r) => r.label)).toEqual(['/', '/a', '/b']);
    expect(t.rows.map((r) => r.cells.map((c) => c?.value))).toEqual([
      [10, 3],
      [5, undefined],
      [undefined, 7],
    ]);
    expect(t.rows[0]!.cells[1]!.currency).toBe('EUR');
  });

  test('figures of several projects give one row per project and one column per metric', () => {
    const queries = [total('a', 'revenue'), total('a', 'customers'), total('b', 'customers')];
    const results: Record<string, QueryResult> = {
      [queryKey(queries[0]!)]: { status: 'ok', unit: 'currency', asOf: 0, value: 100 },
      [queryKey(queries[2]!)]: { status: 'ok', unit: 'count', asOf: 0, value: 4 },
    };
    const t = buildTable(queries, (q) => results[queryKey(q)]);
    expect(t.byProject).toBe(true);
    expect(t.columns.map((c) => c.query.metric)).toEqual(['revenue', 'customers']);
    expect(t.rows.map((r) => r.projectId)).toEqual(['a', 'b']);
    // No result yet and no such query both leave the cell empty.
    expect(t.rows.map((r) => r.cells.map((c) => c?.value ?? null))).toEqual([
      [100, null],
      [null, 4],
    ]);
  });
});
