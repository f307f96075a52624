import { effect } from '@preact/signals';
import { beforeEach, describe, expect, test } from 'vitest';
import { applySnapshot, applyState, resetResults, resultSignal, sourceStatuses } from './store';
import type { QueryResult, Snapshot, StateDocument } from './types';

const ok = (value: number, asOf = 1): QueryResult => ({ status: 'ok', value, unit: 'count', asOf });

function snapshot(at: number, results: Record<string, QueryResult>): Snapshot {
  return { results, sources: { s: { state: 'ok' } }, at };
}

// Counts how often each result's signal wakes its readers.
function watch(...keys: string[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const key of keys) {
    counts[key] = -1;
    effect(() => {
      void resultSignal(key).value;
      counts[key]! += 1;
    });
  }
  return counts;
}

describe('results store', () => {
  beforeEach(() => resetResults());

  test('a snapshot wakes only the results that changed; a new asOf alone changes nothing', () => {
    applySnapshot(snapshot(10, { a: ok(1), b: ok(2) }));
    const counts = watch('a', 'b', 'c');
    applySnapshot(snapshot(20, { a: ok(1, 99), b: ok(3) }));
    expect(counts).toEqual({ a: 0, b: 1, c: 0 });
    expect(resultSignal('b').value?.value).toBe(3);
  });

  test('a result that is gone from the snapshot is cleared', () => {
    applySnapshot(snapshot(10, { a: ok(1), b: ok(2) }));
    applySnapshot(snapshot(20, { a: ok(1) }));
    expect(resultSignal('b').value).toBeUndefined();
    expect(resultSignal('a').value?.value).toBe(1);
  });

  test('an older snapshot arriving late is ignored, one of the same time is taken', () => {
    applySnapshot(snapshot(20, { a: ok(2) }));
    applySnapshot(snapshot(10, { a: ok(1) }));
    expect(resultSignal('a').value?.value).toBe(2);
    applySnapshot(snapshot(20, { a: ok(5) }));
    expect(resultSignal('a').value?.value).toBe(5);
  });

  test('malformed snapshots change nothing', () => {
    applySnapshot(snapshot(10, { a: ok(1) }));
    for (const bad of [null, 'x', { results: null, sources: {}, at: 30 }, { results: {}, at: 30 }]) applySnapshot(bad);
    expect(resultSignal('a').value?.value).toBe(1);
  });

  test('source statuses are replaced only when they changed', () => {
    applySnapshot(snapshot(10, {}));
    const first = sourceStatuses.value;
    applySnapshot(snapshot(11, {}));
    expect(sourceStatuses.value).toBe(first);
  });

  test('a state document brings its snapshot along', () => {
    applyState({ snapshot: snapshot(5, { k: ok(7) }) } as unknown as StateDocument);
    expect(resultSignal('k').value?.value).toBe(7);
  });
});
