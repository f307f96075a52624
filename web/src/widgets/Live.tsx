// A realtime figure. Its dot pulses once when the figure changes, never on its own.
import { headline } from '../figures';
import { look, visible } from '../store';
import { Blocked, DayLabel, Figure, blocker, useMasked, useResult, type WidgetProps } from './common';

export function Live({ queries, doc }: WidgetProps) {
  const q = queries[0];
  const r = useResult(q);
  const masked = useMasked(q);
  const blocked = blocker(doc, q, r);
  if (blocked || !q || !r) return <Blocked text={blocked ?? ''} result={r} />;
  const still = look.value.reduceMotion || !visible.value;
  const shown = headline(r);
  return (
    <div class="live">
      <div class="live__row">
        {/* A new key restarts the pulse: one beat per new figure. */}
        <span key={masked ? 0 : shown?.value} class={`live__dot${still ? '' : ' live__dot--pulse'}`} aria-hidden="true" />
        <span class="live__label">Live</span>
      </div>
      <Figure class="figure--xl" value={shown?.value} unit={r.unit} currency={r.currency} masked={masked} fit />
      {shown?.day !== undefined && <DayLabel day={shown.day} />}
    </div>
  );
}
