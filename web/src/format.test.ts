import { describe, expect, test } from 'vitest';
import {
  axisForm,
  DURATION_STEPS,
  EM_DASH,
  formatChange,
  formatCompact,
  formatCountdown,
  columnForm,
  formatCurrency,
  formatDuration,
  formatValue,
  isNewThisPeriod,
  pickLocale,
  type FormatContext,
} from './format';
import type { MetricUnit } from './types';

const en: FormatContext = { locale: 'en-US', currency: 'USD' };
const de: FormatContext = { locale: 'de-DE', currency: 'EUR' };

describe('formatValue', () => {
  test.each<[number | undefined | null, MetricUnit, FormatContext, string | undefined, string]>([
    [9999, 'count', en, undefined, '9,999'],
    [10_000, 'count', en, undefined, '10k'],
    [12_345, 'count', en, undefined, '12.3k'],
    [123_456, 'count', en, undefined, '123k'],
    [999_950, 'count', en, undefined, '1M'],
    [4_523_671, 'count', en, undefined, '4.5M'],
    [-12_345, 'count', en, undefined, '-12.3k'],
    [2.46, 'count', en, undefined, '2.5'],
    [3_200_000_000, 'tokens', en, undefined, '3.2B'],
    [12_345, 'count', de, undefined, '12,3k'],
    [9999, 'count', de, undefined, '9.999'],
    [999.5, 'currency', en, 'EUR', '€999.50'],
    [1234.5, 'currency', en, 'EUR', '€1,235'],
    [12, 'currency', en, undefined, '$12.00'],
    [2_500_000, 'currency', en, 'USD', '$2.5M'],
    [1234.5, 'currency', de, 'EUR', '1.235\u00a0€'],
    [0.0039, 'currency', en, 'USD', '$0.0039'],
    [0.012, 'currency', en, 'USD', '$0.01'],
    [0.000123, 'currency', en, 'USD', '$0.00012'],
    [0.00004, 'currency', en, 'USD', '< $0.0001'],
    [-0.0039, 'currency', en, 'USD', '-$0.0039'],
    [0, 'currency', en, 'USD', '$0.00'],
    [0.0039, 'currency', de, 'EUR', '0,0039\u00a0€'],
    [12.5, 'percent', en, undefined, '12.5%'],
    [12.345, 'percent', en, undefined, '12.3%'],
    [3, 'position', en, undefined, '3'],
    [8.44, 'position', en, undefined, '8.4'],
    [4320, 'duration', en, undefined, '1h 12m'],
    [Number.NaN, 'count', en, undefined, EM_DASH],
    [Number.POSITIVE_INFINITY, 'currency', en, 'USD', EM_DASH],
    [undefined, 'percent', en, undefined, EM_DASH],
    [null, 'tokens', en, undefined, EM_DASH],
  ])('%s %s (%o, %s) is %s', (v, unit, ctx, currency, text) => {
    expect(formatValue(v, unit, ctx, currency)).toBe(text);
  });

  test('a currency code the engine does not accept is written beside the number', () => {
    expect(formatCurrency(12.5, 'DOLLARS', en)).toBe('12.50 DOLLARS');
    expect(formatCurrency(0.0039, 'DOLLARS', en)).toBe('0.0039 DOLLARS');
  });

  test.each([
    ['tokens', [1580, 3_000_000, 950], ['1.6k', '3M', '950']],
    ['tokens', [1580, 9000], ['1,580', '9,000']],
    ['count', [12_000, 4200], ['12k', '4.2k']],
    ['currency', [1234.5, 2_500_000, 12], ['$1.2K', '$2.5M', '$12.00']],
    ['currency', [1234.5, 99_000], ['$1,235', '$99,000']],
    ['currency', [150, 100, 50, 0], ['$150', '$100', '$50', '$0']],
    ['currency', [150, 12.5], ['$150.00', '$12.50']],
  ] as const)('a %s column of %o reads %o', (unit, values, texts) => {
    const form = columnForm(values, unit);
    expect(values.map((v) => formatValue(v, unit, en, 'USD', form))).toEqual(texts);
  });

  test('a result without a currency takes the preferred one', () => {
    expect(formatCurrency(5, undefined, { locale: 'en-US', currency: 'GBP' })).toBe('£5.00');
  });

  test('compact rounding never shows 1000 of a suffix', () => {
    for (const v of [999_999, 999_950_000, 999_500]) expect(formatCompact(v, en)).not.toMatch(/^1,?000/);
  });
});

describe('formatDuration', () => {
  test.each([
    [0, '0 s'],
    [0.245, '245 ms'],
    [0.0025, '2.5 ms'],
    [0.00994, '9.9 ms'],
    [0.9996, '1 s'],
    [1.4, '1.4 s'],
    [45.24, '45.2 s'],
    [59.4, '59.4 s'],
    [59.96, '1m'],
    [60, '1m'],
    [125, '2m 5s'],
    [3599.6, '1h'],
    [3725, '1h 2m'],
    [86_399, '1d'],
    [90_000, '1d 1h'],
    [-30, '-30 s'],
  ])('%s seconds is %s', (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });

  test('under a minute the decimals follow the number locale', () => {
    expect(formatValue(1.4, 'duration', de)).toBe('1,4 s');
  });

  test.each([
    // The steps of a response-time axis, and a column of a few services' response times.
    [[0, 0.05, 0.1, 0.15, 0.2], ['0 ms', '50 ms', '100 ms', '150 ms', '200 ms']],
    [[0, 0.0025, 0.005, 0.0075], ['0 ms', '2.5 ms', '5 ms', '7.5 ms']],
    [[0, 0.5, 1, 1.5], ['0 s', '0.5 s', '1 s', '1.5 s']],
    [[0, 0.25, 0.5, 0.75, 1], ['0 s', '0.25 s', '0.5 s', '0.75 s', '1 s']],
    [[0.245, 0.3125, 0.18], ['245 ms', '313 ms', '180 ms']],
    [[0.245, 1.4], ['0.25 s', '1.4 s']],
    [[0, 30, 60, 90], ['0 s', '30 s', '1m', '1m 30s']],
  ] as const)('a duration column of %o reads %o', (values, texts) => {
    const form = columnForm(values, 'duration');
    expect(values.map((v) => formatValue(v, 'duration', en, undefined, form))).toEqual(texts);
  });

  test.each([
    // Axes of downtime and durations: one unit each, whatever steps the chart takes.
    [[0, 30, 60, 90], ['0 s', '30 s', '60 s', '90 s']],
    [[0, 600, 1200, 1800, 2400], ['0m', '10m', '20m', '30m', '40m']],
    [[0, 1800, 3600, 5400, 7200], ['0h', '0.5h', '1h', '1.5h', '2h']],
    [[0, 21_600, 43_200, 64_800], ['0h', '6h', '12h', '18h']],
    [[0, 172_800, 345_600], ['0d', '2d', '4d']],
    [[0, 0.1, 0.2], ['0 ms', '100 ms', '200 ms']],
  ] as const)('a duration axis of %o reads %o', (values, texts) => {
    const form = axisForm(values, 'duration');
    expect(values.map((v) => formatValue(v, 'duration', en, undefined, form))).toEqual(texts);
  });

  test('every step a duration axis takes is round in the unit the axis reads in', () => {
    for (const step of DURATION_STEPS) {
      const ticks = [0, step, 2 * step, 3 * step];
      const texts = ticks.map((v) => formatValue(v, 'duration', en, undefined, axisForm(ticks, 'duration')));
      expect(new Set(texts.map((t) => t.replace(/[\d.,\s]/g, ''))).size, `${step}: ${texts.join(', ')}`).toBe(1);
      expect(texts.join(' '), String(step)).not.toMatch(/\d\.\d\d/);
    }
  });

  test('countdowns count whole minutes', () => {
    expect(formatCountdown(30)).toBe('under 1m');
    expect(formatCountdown(2 * 3600 + 14 * 60 + 40)).toBe('2h 15m');
  });
});

describe('isNewThisPeriod', () => {
  test.each<[number, number | undefined, MetricUnit, boolean]>([
    [4820, 0, 'currency', true],
    [12, 0, 'count', true],
    [0, 0, 'count', false],
    [-40, 0, 'currency', false],
    [12, 3, 'count', false],
    [12, undefined, 'count', false],
    [42.5, 0, 'percent', false],
  ])('%s after %s (%s): %s', (value, previous, unit, expected) => {
    expect(isNewThisPeriod(value, previous, unit)).toBe(expected);
  });
});

describe('formatChange', () => {
  test.each<[number, number, MetricUnit, boolean, string, string, string]>([
    [48213.5, 41090.25, 'currency', false, '+17.3%', 'up', 'good'],
    [12345, 13020, 'count', false, '-5.2%', 'down', 'bad'],
    [1.2, 1.5, 'duration', true, '-20%', 'down', 'good'],
    [42.5, 40, 'percent', false, '+2.5 pts', 'up', 'good'],
    [42.5, 40, 'percent', true, '+2.5 pts', 'up', 'bad'],
    [8.4, 9.1, 'position', true, '-0.7', 'down', 'good'],
    [100, 100, 'count', false, '0%', 'flat', 'neutral'],
    [100.001, 100, 'count', false, '0%', 'flat', 'neutral'],
    [5000, 100, 'count', false, '\u00d750', 'up', 'good'],
  ])('%s against %s (%s, lower better %s) is %s', (value, previous, unit, lower, text, trend, tone) => {
    expect(formatChange(value, previous, unit, lower, en)).toEqual({ text, trend, tone });
  });

  test('nothing to compare against gives no change', () => {
    expect(formatChange(10, undefined, 'count', false, en)).toBeNull();
    expect(formatChange(10, 0, 'count', false, en)).toBeNull();
    expect(formatChange(Number.NaN, 3, 'count', false, en)).toBeNull();
  });
});

describe('pickLocale', () => {
  test('takes the first usable tag, reading POSIX forms', () => {
    expect(pickLocale('de_DE.UTF-8', 'en-US')).toBe('de-DE');
    expect(pickLocale('', 'fr-FR')).toBe('fr-FR');
    expect(pickLocale('not a locale!', 'en-GB')).toBe('en-GB');
    expect(pickLocale('C', 'POSIX')).toMatch(/^[a-z]{2,3}(-|$)/);
    expect(pickLocale('C', 'POSIX')).not.toBe('C');
  });
});
