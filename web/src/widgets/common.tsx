// Pieces every widget uses: its results, masked figures, the change chip and quiet messages.
import type { ComponentChildren, JSX } from 'preact';
import { useRef } from 'preact/hooks';
import { isSensitive, metricOf, projectById } from '../catalog';
import { formatChange, formatDay, formatValue, isNewThisPeriod, type Change, type FormatContext, type Form } from '../format';
import { MASK, masks } from '../privacy';
import { previousLabel, queryKey } from '../query';
import { formatContext, privacy, resultSignal, state } from '../store';
import type { MetricUnit, Query, QueryResult, StateDocument, Widget } from '../types';
import { useFit } from './fit';

export interface WidgetProps {
  widget: Widget;
  queries: Query[];
  doc: StateDocument;
}

export function useResult(q: Query | undefined): QueryResult | undefined {
  return q ? resultSignal(queryKey(q)).value : undefined;
}

export function useFormat(): FormatContext {
  return formatContext.value;
}

// Whether the figures of this query are masked at the current privacy level.
export function useMasked(q: Query | undefined): boolean {
  const level = privacy.value;
  const doc = state.value;
  if (level === 'off') return false;
  return masks(level, q && doc ? isSensitive(doc, q) : true);
}

export function Figure(props: {
  value: number | null | undefined;
  unit: MetricUnit;
  currency?: string | undefined;
  masked: boolean;
  class?: string;
  // How the figures beside it are written, for a column.
  form?: Form;
  // Alone in its card: it fits the card's width (see fit.ts).
  fit?: boolean;
}) {
  const ctx = useFormat();
  const ref = useRef<HTMLSpanElement>(null);
  const whole = props.masked ? MASK : formatValue(props.value, props.unit, ctx, props.currency, props.form);
  const compact = props.fit && !props.masked ? formatValue(props.value, props.unit, ctx, props.currency, { ...props.form, compactFrom: 1000 }) : whole;
  const fit = useFit(ref, whole, compact, props.fit === true);
  const text = fit.compact ? compact : whole;
  const cls = `figure ${props.class ?? ''}${props.masked ? ' mask' : ''}`;
  // The length lets a figure alone in its card grow to the card's width.
  const style: JSX.CSSProperties = { '--chars': String(Math.max(text.length, 2)) };
  if (fit.size !== undefined) style.fontSize = `${fit.size}px`;
  return (
    <span ref={ref} class={cls} style={style} data-masked={props.masked ? '' : undefined}>
      {text}
    </span>
  );
}

interface ChangeProps {
  result: QueryResult;
  query: Query;
  doc: StateDocument;
  masked: boolean;
}

function useChange(props: ChangeProps): Change | null {
  const ctx = useFormat();
  if (props.masked) return null;
  const metric = metricOf(props.doc, props.query);
  return formatChange(props.result.value, props.result.previous, props.result.unit, metric?.lowerIsBetter ?? false, ctx);
}

function Chip({ change }: { change: Change }) {
  const arrow = change.trend === 'up' ? '\u25B2' : change.trend === 'down' ? '\u25BC' : '\u25AC';
  return (
    <span class={`change change--${change.tone}`}>
      <span class="change__arrow" aria-hidden="true">
        {arrow}
      </span>
      {change.text}
    </span>
  );
}

export function ChangeChip(props: ChangeProps) {
  const change = useChange(props);
  return change ? <Chip change={change} /> : null;
}

// The change chip with what it is measured against ("vs previous 7 days"); "new this period" where
// the previous period had none of what this one counts; nothing where there is no change to give.
export function Comparison(props: ChangeProps) {
  const change = useChange(props);
  const r = props.result;
  if (props.masked) return null;
  if (isNewThisPeriod(r.value, r.previous, r.unit)) return <span class="muted">new this period</span>;
  if (!change) return null;
  return (
    <>
      <Chip change={change} />
      <span class="muted">{previousLabel(props.query.range)}</span>
    </>
  );
}

// Names the day a figure belongs to when it is one day of a series rather than the whole range.
export function DayLabel({ day }: { day: number }) {
  const ctx = useFormat();
  return <span class="day-label muted">Latest day, {formatDay(day, ctx)}</span>;
}

export function Message(props: { children: ComponentChildren; tone?: 'error' | 'quiet' }) {
  return <div class={`msg msg--${props.tone ?? 'quiet'}`}>{props.children}</div>;
}

// One line at most of an outside failure text, so a provider's long message never floods a card.
export function shortText(text: string | undefined, max = 140): string {
  const t = (text ?? '').replace(/\s+/g, ' ').trim();
  return t.length > max ? `${t.slice(0, max - 1).trimEnd()}\u2026` : t;
}

export function hasFigures(r: QueryResult): boolean {
  return r.value !== undefined || (r.series?.length ?? 0) > 0 || (r.rows?.length ?? 0) > 0 || (r.limits?.length ?? 0) > 0;
}

// What to show in place of figures when a query has none: no project, not fetched yet, failed,
// or answered with nothing. Null when the result has figures to draw.
export function blocker(doc: StateDocument, q: Query | undefined, r: QueryResult | undefined): string | null {
  if (!q) return 'Choose a metric for this widget.';
  const project = projectById(doc, q.projectId);
  if (!project) return 'This project is no longer connected.';
  if (!project.enabled) return 'This project is not being tracked.';
  if (!r) return 'Waiting for the first figures\u2026';
  const figures = hasFigures(r);
  if (r.status === 'error' && !figures) return shortText(r.error) || 'This figure could not be fetched.';
  if (!figures) return r.note ? shortText(r.note) : 'Nothing yet for this range.';
  return null;
}

export function Blocked(props: { text: string; result: QueryResult | undefined }) {
  return <Message tone={props.result?.status === 'error' ? 'error' : 'quiet'}>{props.text}</Message>;
}
