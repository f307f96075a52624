// The time, to the minute, in the computer's zone or the one the widget names.
import { dateFormat } from '../format';
import { useMinuteClock } from '../tick';
import { useFormat, type WidgetProps } from './common';

export function Clock({ widget }: WidgetProps) {
  const now = useMinuteClock();
  const ctx = useFormat();
  const zone = typeof widget.timeZone === 'string' && widget.timeZone ? { timeZone: widget.timeZone } : {};
  const date = new Date(now * 1000);
  const time = dateFormat(ctx.locale, { hour: '2-digit', minute: '2-digit', ...zone }).format(date);
  const day = dateFormat(ctx.locale, { weekday: 'long', day: 'numeric', month: 'long', ...zone }).format(date);
  return (
    <div class="clock">
      <time class="figure figure--xl clock__time">{time}</time>
      <span class="clock__day muted">{widget.label ? `${widget.label} \u00b7 ${day}` : day}</span>
    </div>
  );
}
