// The secondary text of a breakdown row as the interface writes it: a connector gives a day
// ("2026-12-16", the day a post came out or an outage began) in ISO form, which reads as the days
// of the charts do; any other text is shown as it comes.
import { formatDay, type FormatContext } from './format';

const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

export function rowExtra(text: string, ctx: FormatContext): string {
  const m = ISO_DAY.exec(text.trim());
  if (!m) return text;
  const ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const back = new Date(ms);
  if (back.getUTCMonth() !== Number(m[2]) - 1 || back.getUTCDate() !== Number(m[3])) return text;
  return formatDay(ms / 1000, ctx);
}
