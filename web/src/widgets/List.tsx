// The top rows of a breakdown with bars in proportion to the largest.
import { useRef } from 'preact/hooks';
import { projectById } from '../catalog';
import { columnForm } from '../format';
import { rowExtra } from '../rowExtra';
import { projectColor } from '../theme';
import { Blocked, Figure, blocker, useFormat, useMasked, useResult, type WidgetProps } from './common';
import { useFitBox } from './fitBox';

// Rows that fit a widget of h grid rows at a legible size.
export function rowsFor(h: number, limit: number | undefined): number {
  const fit = Math.max(1, 2 * h - 1);
  return typeof limit === 'number' && Number.isFinite(limit) && limit >= 1 ? Math.min(fit, Math.floor(limit)) : fit;
}

export function List({ widget, queries, doc }: WidgetProps) {
  const q = queries[0];
  const r = useResult(q);
  const masked = useMasked(q);
  const ctx = useFormat();
  const ref = useRef<HTMLOListElement>(null);
  useFitBox(ref, true);
  const blocked = blocker(doc, q, r);
  if (blocked || !q || !r) return <Blocked text={blocked ?? ''} result={r} />;
  const rows = (r.rows ?? []).slice(0, rowsFor(widget.h, widget.limit));
  const max = Math.max(0, ...rows.map((row) => (Number.isFinite(row.value) ? Math.abs(row.value) : 0)));
  const form = columnForm(rows.map((row) => row.value), r.unit);
  const color = projectColor(projectById(doc, q.projectId)?.color);
  // Rows keep the height the card gives a full list: a short list leaves room below it.
  return (
    <ol ref={ref} class="list" style={{ '--rows': String(rowsFor(widget.h, undefined)), '--bar': color }}>
      {rows.map((row, i) => (
        <li class="list__row" key={`${i}:${row.label}`}>
          <span class="list__bar" style={{ width: `${max > 0 ? (Math.abs(row.value) / max) * 100 : 0}%` }} />
          <span class="list__text">
            <span class="list__label">{row.label}</span>
            {row.extra && <span class="list__extra muted">{rowExtra(row.extra, ctx)}</span>}
          </span>
          <Figure class="list__value" value={row.value} unit={r.unit} currency={r.currency} masked={masked} form={form} />
        </li>
      ))}
    </ol>
  );
}
