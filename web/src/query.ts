// Queries as the core keys and reads them, so a widget finds its answer in snapshot.results.
import type { Query, QueryKind, Range } from './types';

export const RANGES: readonly Range[] = ['today', 'yesterday', '7d', '28d', '30d', '90d'];
export const KINDS: readonly QueryKind[] = ['total', 'series', 'realtime', 'list', 'limit'];

const RANGE_LABELS: Record<Range, string> = {
  today: 'Today',
  yesterday: 'Yesterday',
  '7d': 'Last 7 days',
  '28d': 'Last 28 days',
  '30d': 'Last 30 days',
  '90d': 'Last 90 days',
};

// Nothing is escaped: the core concatenates the fields as they are, and a query without a
// dimension ends with the separator.
export function queryKey(q: Query): string {
  return `${q.projectId}|${q.metric}|${q.kind}|${q.range}|${q.dimension ?? ''}`;
}

export function isRange(range: string): range is Range {
  return (RANGES as readonly string[]).includes(range);
}

export function rangeLabel(range: string): string {
  return isRange(range) ? RANGE_LABELS[range] : range;
}

// Reads a query the way the core decodes one; anything it would refuse gives null.
export function parseQuery(value: unknown): Query | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const { projectId, metric, kind, range, dimension } = v;
  if (typeof projectId !== 'string' || typeof metric !== 'string' || typeof range !== 'string') return null;
  if (typeof kind !== 'string' || !(KINDS as readonly string[]).includes(kind)) return null;
  if (dimension !== undefined && dimension !== null && typeof dimension !== 'string') return null;
  const q: Query = { projectId, metric, kind: kind as QueryKind, range };
  if (typeof dimension === 'string') q.dimension = dimension;
  return q;
}

// The queries of a widget. The core takes none of them when one does not decode, so neither do we.
export function widgetQueries(widget: { queries?: unknown }): Query[] {
  if (!Array.isArray(widget.queries)) return [];
  const out: Query[] = [];
  for (const item of widget.queries) {
    const q = parseQuery(item);
    if (!q) return [];
    out.push(q);
  }
  return out;
}

// What the change of a figure is measured against.
export function previousLabel(range: string): string {
  if (range === 'today') return 'vs yesterday';
  if (range === 'yesterday') return 'vs the day before';
  return isRange(range) ? `vs previous ${range.slice(0, -1)} days` : 'vs previous period';
}
