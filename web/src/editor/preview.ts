// The live preview: the figures of the widgets being edited, asked for with "fetch" whenever the
// set of queries changes. Each request names every figure the editor shows: the native side keeps
// those in its refreshes for a while and stops reading the ones a request no longer names, so a
// figure tried and dropped, or the previews of an editor that closed, are not read on.
import type { Signal } from '@preact/signals';
import { useEffect, useRef } from 'preact/hooks';
import { act } from '../app/notice';
import { call } from '../bridge';
import { queryKey } from '../query';
import { resultSignal } from '../store';
import { previewQueries } from './binding';
import type { QueryResult, Widget } from '../types';

// A fetched figure fills in only where no snapshot has put one yet: a snapshot is never older than
// what "fetch" answers for a key it holds, and the next one replaces the fill-in anyway.
function fillIn(results: Record<string, QueryResult> | null | undefined): void {
  if (!results || typeof results !== 'object') return;
  for (const [key, result] of Object.entries(results)) {
    if (result === null || typeof result !== 'object') continue;
    const s = resultSignal(key) as Signal<QueryResult | undefined>;
    if (s.value === undefined) s.value = result;
  }
}

// Tells the native side that the editor previews nothing any more.
function endPreview(): void {
  void call('fetch', { queries: [] }).catch(() => undefined);
}

export function usePreview(widgets: readonly Widget[]): void {
  const queries = previewQueries(widgets);
  const signature = queries.map(queryKey).sort().join('\n');
  const asked = useRef(false);
  useEffect(() => {
    if (queries.length === 0) {
      if (asked.current) endPreview();
      asked.current = false;
      return;
    }
    asked.current = true;
    let current = true;
    void act(() => call('fetch', { queries })).then((answer) => {
      if (current) fillIn(answer?.results);
    });
    return () => {
      current = false;
    };
  }, [signature]);
  useEffect(
    () => () => {
      if (asked.current) endPreview();
    },
    [],
  );
}
