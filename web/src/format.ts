// Figures as the dashboard shows them, by unit, in the user's number locale.
import type { MetricUnit } from './types';

export const EM_DASH = '\u2014';

export interface FormatContext {
  // A BCP 47 tag the Intl constructors accept.
  locale: string;
  // The code used for money figures whose result carries none.
  currency: string;
}

const formatters = new Map<string, Intl.NumberFormat>();

function numberFormat(locale: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const id = `${locale}|${JSON.stringify(options)}`;
  let f = formatters.get(id);
  if (!f) {
    f = new Intl.NumberFormat(locale, options);
    formatters.set(id, f);
  }
  return f;
}

function isLocale(tag: string): boolean {
  try {
    return Intl.NumberFormat.supportedLocalesOf([tag]).length > 0;
  } catch {
    return false;
  }
}

// The user's chosen number locale when it is a usable tag, else the system's, else the browser
// engine's, else English. Settings may hold POSIX forms such as "de_DE"; those are read as
// "de-DE". Never the engine's implicit default: under the C locale that is "C", which the Intl
// constructors refuse.
export function pickLocale(...candidates: (string | undefined | null)[]): string {
  const engine = typeof navigator === 'undefined' ? undefined : navigator.language;
  for (const c of [...candidates, engine]) {
    if (!c) continue;
    const tag = c.replace(/_/g, '-').replace(/[.@].*$/, '');
    if (tag && isLocale(tag)) return tag;
  }
  return 'en-US';
}

export function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function plain(v: number, ctx: FormatContext | string, maxFraction: number): string {
  const locale = typeof ctx === 'string' ? ctx : ctx.locale;
  return numberFormat(locale, { maximumFractionDigits: maxFraction, minimumFractionDigits: 0 }).format(v);
}

const COMPACT_SUFFIXES = ['', 'k', 'M', 'B', 'T'];

// How figures read side by side (a table column, a chart axis) are written: from which size on
// they take a suffix. One figure alone keeps every digit up to 9,999 (and $999,999); in a column
// that also holds a large one, every figure from 1,000 on takes the suffix, so "1.6k" stands beside
// "3M" rather than "1,580".
// Money figures of a column that are all whole amounts (the steps of an axis) drop their cents:
// "$150" rather than "$150.00".
// Durations of a column under a minute take one scale, milliseconds or seconds, with the decimals
// its figures need: an axis reads "0 ms, 100 ms, 200 ms" or "0.5 s, 1 s, 1.5 s".
export interface Form {
  compactFrom?: number;
  whole?: boolean;
  durationScale?: DurationScale;
  durationDecimals?: number;
}

// One unit for every duration of a column or axis: milliseconds, seconds, minutes, hours, days.
export type DurationScale = 'ms' | 's' | 'm' | 'h' | 'd';

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86_400;
const SCALE_SECONDS: Record<'m' | 'h' | 'd', number> = { m: MINUTE, h: HOUR, d: DAY };

export function columnForm(values: readonly (number | null | undefined)[], unit: MetricUnit): Form {
  const finite = values.filter(isFiniteNumber);
  const largest = Math.max(0, ...finite.map(Math.abs));
  if (unit === 'currency') {
    const form: Form = largest >= 1_000_000 ? { compactFrom: 1000 } : {};
    return finite.length > 0 && finite.every(Number.isInteger) ? { ...form, whole: true } : form;
  }
  if (unit === 'count' || unit === 'tokens') return largest >= 10_000 ? { compactFrom: 1000 } : {};
  if (unit === 'duration' && finite.length > 0 && largest < 60) {
    // About three significant digits of the largest, and no more decimals than the figures need.
    if (largest < 1) return { durationScale: 'ms', durationDecimals: decimalsOf(finite.map((v) => v * 1000), largest < 0.1 ? 1 : 0) };
    return { durationScale: 's', durationDecimals: decimalsOf(finite, largest < 10 ? 2 : 1) };
  }
  return {};
}

// The steps a duration axis may take, in seconds: round in the unit the axis reads in (see
// axisForm), never "1m 40s".
export const DURATION_STEPS = [
  0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
  MINUTE, 2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
  HOUR, 2 * HOUR, 3 * HOUR, 6 * HOUR, 12 * HOUR,
  DAY, 2 * DAY, 7 * DAY, 14 * DAY, 28 * DAY,
];

// The steps of an axis read in one unit, however long the durations: "0 ms, 100 ms, 200 ms",
// "0m, 20m, 40m", "0h, 6h, 12h" (a column of a table keeps "4m 12s", which says more).
export function axisForm(values: readonly (number | null | undefined)[], unit: MetricUnit): Form {
  const finite = values.filter(isFiniteNumber);
  const largest = Math.max(0, ...finite.map(Math.abs));
  if (unit !== 'duration' || largest < MINUTE) return columnForm(values, unit);
  if (largest < 2 * MINUTE) return { durationScale: 's', durationDecimals: decimalsOf(finite, 1) };
  const scale = largest < 2 * HOUR ? 'm' : largest < 2 * DAY ? 'h' : 'd';
  return { durationScale: scale, durationDecimals: decimalsOf(finite.map((v) => v / SCALE_SECONDS[scale]), 1) };
}

// The fewest decimals, up to `most`, that write every figure exactly.
function decimalsOf(values: readonly number[], most: number): number {
  for (let d = 0; d < most; d += 1) {
    const f = 10 ** d;
    if (values.every((v) => Math.abs(Math.round(v * f) - v * f) < 1e-6)) return d;
  }
  return most;
}

// 9,999 then 12.3k, 123k, 4.5M; rounding that reaches 1000 moves on to the next suffix.
export function formatCompact(v: number, ctx: FormatContext, form: Form = {}): string {
  if (!isFiniteNumber(v)) return EM_DASH;
  const a = Math.abs(v);
  if (a < (form.compactFrom ?? 10_000)) return plain(v, ctx, a < 100 && !Number.isInteger(v) ? 1 : 0);
  let i = Math.min(Math.floor(Math.log10(a) / 3), COMPACT_SUFFIXES.length - 1);
  let scaled = a / 1000 ** i;
  let digits = scaled < 100 ? 1 : 0;
  let rounded = Math.round(scaled * 10 ** digits) / 10 ** digits;
  if (rounded >= 1000 && i < COMPACT_SUFFIXES.length - 1) {
    i += 1;
    scaled = a / 1000 ** i;
    digits = 1;
    rounded = Math.round(scaled * 10) / 10;
  }
  return plain(Math.sign(v) * rounded, ctx, digits) + COMPACT_SUFFIXES[i];
}

// Below a cent, money keeps two significant digits ($0.0039) down to a hundredth of a cent, and
// reads "< $0.0001" under that: a small cost never shows as nothing.
const SMALLEST_MONEY = 0.0001;

export function formatCurrency(v: number, code: string | undefined, ctx: FormatContext, form: Form = {}): string {
  if (!isFiniteNumber(v)) return EM_DASH;
  const currency = (code || ctx.currency || 'USD').toUpperCase();
  const a = Math.abs(v);
  if (a > 0 && a < SMALLEST_MONEY) return `< ${formatCurrency(Math.sign(v) * SMALLEST_MONEY, currency, ctx)}`;
  const options: Intl.NumberFormatOptions =
    a >= (form.compactFrom ?? 1_000_000)
      ? { notation: 'compact', maximumFractionDigits: 1 }
      : a >= 1000
        ? { maximumFractionDigits: 0, minimumFractionDigits: 0 }
        : a > 0 && a < 0.01
          ? { maximumSignificantDigits: 2 }
          : form.whole && Number.isInteger(v)
            ? { maximumFractionDigits: 0, minimumFractionDigits: 0 }
            : { maximumFractionDigits: 2, minimumFractionDigits: 2 };
  try {
    return numberFormat(ctx.locale, { style: 'currency', currency, ...options }).format(v);
  } catch {
    // A code the engine does not know as a currency: the number with the code beside it.
    return `${numberFormat(ctx.locale, options).format(v)} ${currency}`;
  }
}

// Percentage points: 12.5 is "12.5%".
export function formatPercent(v: number, ctx: FormatContext): string {
  if (!isFiniteNumber(v)) return EM_DASH;
  return numberFormat(ctx.locale, { style: 'percent', maximumFractionDigits: 1 }).format(v / 100);
}

// Under a minute a duration keeps its precision: "245 ms", "2.5 ms", "1.4 s", "45.2 s"; from a
// minute on, the two largest parts that matter: "4m 12s", "1h 12m", "2d 3h".
export function formatDuration(seconds: number, ctx?: FormatContext, form: Form = {}): string {
  if (!isFiniteNumber(seconds)) return EM_DASH;
  const sign = seconds < 0 ? '-' : '';
  const a = Math.abs(seconds);
  const locale = ctx?.locale ?? 'en-US';
  if (form.durationScale === 'ms') return `${sign}${plain(a * 1000, locale, form.durationDecimals ?? 0)} ms`;
  if (form.durationScale === 's') return `${sign}${plain(a, locale, form.durationDecimals ?? 1)} s`;
  if (form.durationScale) {
    return `${sign}${plain(a / SCALE_SECONDS[form.durationScale], locale, form.durationDecimals ?? 0)}${form.durationScale}`;
  }
  if (a === 0) return '0 s';
  const ms = a * 1000;
  if (ms < 9.95) return `${sign}${plain(ms, locale, 1)} ms`;
  if (Math.round(ms) < 1000) return `${sign}${plain(ms, locale, 0)} ms`;
  if (Math.round(a * 10) / 10 < 60) return `${sign}${plain(a, locale, 1)} s`;
  const s = Math.round(a);
  if (s < 3600) {
    const m = Math.floor(s / 60);
    const r = s % 60;
    return `${sign}${m}m${r ? ` ${r}s` : ''}`;
  }
  const mins = Math.round(a / 60);
  if (mins < 1440) {
    const h = Math.floor(mins / 60);
    const m = mins % 60;
    return `${sign}${h}h${m ? ` ${m}m` : ''}`;
  }
  const hours = Math.round(a / 3600);
  const d = Math.floor(hours / 24);
  const h = hours % 24;
  return `${sign}${d}d${h ? ` ${h}h` : ''}`;
}

// A time still to run, to the minute: "2h 14m", "12m", "under 1m".
export function formatCountdown(seconds: number): string {
  if (!isFiniteNumber(seconds)) return EM_DASH;
  if (seconds < 60) return 'under 1m';
  return formatDuration(Math.round(seconds / 60) * 60);
}

export function formatPosition(v: number, ctx: FormatContext): string {
  if (!isFiniteNumber(v)) return EM_DASH;
  return plain(v, ctx, 1);
}

export function formatValue(
  v: number | null | undefined,
  unit: MetricUnit,
  ctx: FormatContext,
  currency?: string,
  form: Form = {},
): string {
  if (!isFiniteNumber(v)) return EM_DASH;
  switch (unit) {
    case 'currency':
      return formatCurrency(v, currency, ctx, form);
    case 'percent':
      return formatPercent(v, ctx);
    case 'duration':
      return formatDuration(v, ctx, form);
    case 'position':
      return formatPosition(v, ctx);
    default:
      return formatCompact(v, ctx, form);
  }
}

export type Trend = 'up' | 'down' | 'flat';
export type Tone = 'good' | 'bad' | 'neutral';

export interface Change {
  text: string;
  trend: Trend;
  tone: Tone;
}

function tone(trend: Trend, lowerIsBetter: boolean): Tone {
  if (trend === 'flat') return 'neutral';
  return (trend === 'up') !== lowerIsBetter ? 'good' : 'bad';
}

function signed(text: string, delta: number): string {
  return delta > 0 ? `+${text}` : text;
}

// Whether a figure counts something the previous period had none of: no relative change can be
// given, and "new this period" is what is true.
export function isNewThisPeriod(value: number | null | undefined, previous: number | null | undefined, unit: MetricUnit): boolean {
  return unit !== 'percent' && unit !== 'position' && previous === 0 && isFiniteNumber(value) && value > 0;
}

// The change against the previous period: percentage points for percents, the plain difference
// for positions, otherwise the relative change. Null when there is nothing to compare against.
export function formatChange(
  value: number | null | undefined,
  previous: number | null | undefined,
  unit: MetricUnit,
  lowerIsBetter: boolean,
  ctx: FormatContext,
): Change | null {
  if (!isFiniteNumber(value) || !isFiniteNumber(previous)) return null;
  const delta = value - previous;
  let text: string;
  let shown: number;
  if (unit === 'percent' || unit === 'position') {
    shown = Math.round(delta * 10) / 10;
    text = signed(plain(shown, ctx, 1), shown) + (unit === 'percent' ? ' pts' : '');
  } else {
    if (previous === 0) {
      if (value !== 0) return null;
      shown = 0;
      text = plain(0, ctx, 0) + '%';
    } else {
      const rel = (delta / Math.abs(previous)) * 100;
      shown = Math.round(rel * 10) / 10;
      text =
        Math.abs(rel) >= 1000
          ? `\u00d7${plain(value / previous, ctx, 0)}`
          : signed(numberFormat(ctx.locale, { style: 'percent', maximumFractionDigits: 1 }).format(shown / 100), shown);
    }
  }
  const trend: Trend = shown > 0 ? 'up' : shown < 0 ? 'down' : 'flat';
  return { text, trend, tone: tone(trend, lowerIsBetter) };
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

export function dateFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const id = `${locale}|${JSON.stringify(options)}`;
  let f = dateFormats.get(id);
  if (!f) {
    try {
      f = new Intl.DateTimeFormat(locale, options);
    } catch {
      // An unknown time zone: the computer's own.
      const { timeZone: _ignored, ...rest } = options;
      f = new Intl.DateTimeFormat(locale, rest);
    }
    dateFormats.set(id, f);
  }
  return f;
}

// A day of a series as "16 Dec" in the user's locale. A point's time is the start of its day, in
// UTC for some sources and in local time for others; its noon falls on the same day in both.
export function formatDay(t: number, ctx: FormatContext): string {
  if (!isFiniteNumber(t)) return EM_DASH;
  return dateFormat(ctx.locale, { day: 'numeric', month: 'short' }).format(new Date((t + 43_200) * 1000));
}
