// One big figure with its change against the previous period.
import { headline } from '../figures';
import { Sparkline } from './Sparkline';
import { Blocked, Comparison, DayLabel, Figure, blocker, useMasked, useResult, type WidgetProps } from './common';

export function Stat({ queries, doc }: WidgetProps) {
  const q = queries[0];
  const r = useResult(q);
  const masked = useMasked(q);
  const blocked = blocker(doc, q, r);
  if (blocked || !q || !r) return <Blocked text={blocked ?? ''} result={r} />;
  const shown = headline(r);
  return (
    <div class="stat">
      <Figure class="figure--xl" value={shown?.value} unit={r.unit} currency={r.currency} masked={masked} fit />
      <div class="stat__meta">
        {shown?.day !== undefined && <DayLabel day={shown.day} />}
        <Comparison result={r} query={q} doc={doc} masked={masked} />
      </div>
      {r.series && r.series.length > 1 && <Sparkline points={r.series} />}
    </div>
  );
}
