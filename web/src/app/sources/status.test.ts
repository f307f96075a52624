import { describe, expect, test } from 'vitest';
import { intervalChoices, intervalText, relativeTime, statusView } from './status';

const NOW = 1_765_843_200;

describe('source status', () => {
  test.each([
    [NOW - 20, 'just now'],
    [NOW - 60, '1 min ago'],
    [NOW - 3599, '59 min ago'],
    [NOW - 7200, '2 h ago'],
    [NOW - 86_400, '1 day ago'],
    [NOW - 3 * 86_400, '3 days ago'],
    [NOW + 240, 'in 4 min'],
    [NOW + 30, 'in less than a minute'],
  ])('%d reads "%s"', (at, text) => {
    expect(relativeTime(at, NOW)).toBe(text);
  });

  test.each([
    [1, 'every minute'],
    [15, 'every 15 min'],
    [60, 'every hour'],
    [90, 'every 90 min'],
    [360, 'every 6 h'],
    [1440, 'every day'],
  ])('%d minutes read "%s"', (m, text) => {
    expect(intervalText(m)).toBe(text);
  });

  test('says when a source was read, when it is read next and until when it is held back', () => {
    expect(statusView({ state: 'ok', lastFetch: NOW - 300, nextFetch: NOW + 120 }, NOW, 'en-US')).toEqual({
      label: 'Up to date',
      tone: 'good',
      details: ['Updated 5 min ago', 'Next in 2 min'],
    });
    const limited = statusView({ state: 'limited', nextFetch: NOW + 60, limitedUntil: NOW + 3600 }, NOW, 'en-US');
    expect(limited.tone).toBe('warn');
    expect(limited.details).toHaveLength(1);
    expect(limited.details[0]).toMatch(/^Held back until /);
    // A next refresh already due, a paused source and a missing status say nothing of the future.
    expect(statusView({ state: 'error', nextFetch: NOW - 5 }, NOW, 'en-US').details).toEqual([]);
    expect(statusView({ state: 'paused', nextFetch: NOW + 60 }, NOW, 'en-US').details).toEqual([]);
    expect(statusView(undefined, NOW, 'en-US').label).toBe('Waiting for the first refresh');
    expect(statusView({ state: 'weird' as never }, NOW, 'en-US').label).toBe('Waiting for the first refresh');
  });

  test('interval choices start at the provider minimum and keep an unusual current value', () => {
    expect(intervalChoices(60, null)).toEqual([60, 120, 360, 720, 1440]);
    expect(intervalChoices(60, 7)).toEqual([7, 60, 120, 360, 720, 1440]);
    expect(intervalChoices(0, 15)[0]).toBe(1);
  });
});
