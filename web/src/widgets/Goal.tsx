// Progress of a figure toward the target the user set.
import { useRef } from 'preact/hooks';
import { headline } from '../figures';
import { formatPercent, formatValue, isFiniteNumber } from '../format';
import { MASK } from '../privacy';
import { Blocked, DayLabel, Figure, Message, blocker, useFormat, useMasked, useResult, type WidgetProps } from './common';
import { useWholeOrHidden } from './wholeOrHidden';

export function Goal({ widget, queries, doc }: WidgetProps) {
  const q = queries[0];
  const r = useResult(q);
  const masked = useMasked(q);
  const ctx = useFormat();
  const ref = useRef<HTMLDivElement>(null);
  useWholeOrHidden(ref, '.goal__target, .goal__percent, .day-label');
  const blocked = blocker(doc, q, r);
  if (blocked || !q || !r) return <Blocked text={blocked ?? ''} result={r} />;
  const target = widget.target;
  if (!isFiniteNumber(target) || target <= 0) return <Message>Set a target for this goal.</Message>;
  const shown = headline(r);
  if (!shown) return <Message>This figure has no single value to measure against the target.</Message>;
  const progress = Math.max(0, shown.value / target) * 100;
  const done = progress >= 100;
  return (
    <div ref={ref} class={`goal${done ? ' goal--done' : ''}`}>
      <div class="goal__figures">
        <Figure class="figure--lg" value={shown.value} unit={r.unit} currency={r.currency} masked={masked} />
        <span class="goal__target muted">of {masked ? MASK : formatValue(target, r.unit, ctx, r.currency)}</span>
      </div>
      <div class={`bar bar--goal${masked ? ' bar--masked' : ''}`}>
        {!masked && <span class="bar__fill" style={{ width: `${Math.min(100, progress)}%` }} />}
      </div>
      <div class="goal__foot">
        <span class="goal__percent">{masked ? MASK : done ? 'Reached' : formatPercent(progress, ctx)}</span>
        {shown.day !== undefined && <DayLabel day={shown.day} />}
      </div>
    </div>
  );
}
