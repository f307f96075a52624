// How a source's refresh stands, in words: its state, when it was last read, when it is read next
// and until when a provider holds it back.
import { dateFormat, isFiniteNumber } from '../../format';
import type { SourceState, SourceStatus } from '../../types';

export type Tone = 'good' | 'warn' | 'bad' | 'quiet';

export const STATE_LABELS: Record<SourceState, string> = {
  pending: 'Waiting for the first refresh',
  ok: 'Up to date',
  limited: 'Rate limited',
  error: 'Failing',
  offline: 'Offline',
  paused: 'Paused',
};

const TONES: Record<SourceState, Tone> = {
  pending: 'quiet',
  ok: 'good',
  limited: 'warn',
  error: 'bad',
  offline: 'warn',
  paused: 'quiet',
};

// "just now", "4 min ago", "2 h ago", "3 days ago"; future times read "in 4 min".
export function relativeTime(at: number, now: number): string {
  const delta = Math.round(at - now);
  const a = Math.abs(delta);
  let amount: string;
  if (a < 60) return delta <= 0 ? 'just now' : 'in less than a minute';
  if (a < 3600) amount = `${Math.floor(a / 60)} min`;
  else if (a < 86_400) amount = `${Math.floor(a / 3600)} h`;
  else {
    const days = Math.floor(a / 86_400);
    amount = days === 1 ? '1 day' : `${days} days`;
  }
  return delta < 0 ? `${amount} ago` : `in ${amount}`;
}

// A refresh interval given in minutes, as a phrase: "every 5 min", "every hour", "every 6 h".
export function intervalText(minutes: number): string {
  if (minutes === 1) return 'every minute';
  if (minutes < 60) return `every ${minutes} min`;
  if (minutes === 60) return 'every hour';
  if (minutes % 1440 === 0) return minutes === 1440 ? 'every day' : `every ${minutes / 1440} days`;
  if (minutes % 60 === 0) return `every ${minutes / 60} h`;
  return `every ${minutes} min`;
}

export interface StatusView {
  label: string;
  tone: Tone;
  // Quiet facts: last and next refresh, the end of a rate limit.
  details: string[];
}

export function statusView(status: SourceStatus | undefined, now: number, locale: string): StatusView {
  if (!status) return { label: STATE_LABELS.pending, tone: 'quiet', details: [] };
  const state = status.state in STATE_LABELS ? status.state : 'pending';
  const details: string[] = [];
  if (isFiniteNumber(status.lastFetch) && status.lastFetch > 0) {
    details.push(`Updated ${relativeTime(Math.min(status.lastFetch, now), now)}`);
  }
  if (state === 'limited' && isFiniteNumber(status.limitedUntil) && status.limitedUntil > now) {
    const time = dateFormat(locale, { hour: 'numeric', minute: '2-digit' }).format(new Date(status.limitedUntil * 1000));
    details.push(`Held back until ${time}`);
  } else if (state !== 'paused' && isFiniteNumber(status.nextFetch) && status.nextFetch > now) {
    details.push(`Next ${relativeTime(status.nextFetch, now)}`);
  }
  return { label: STATE_LABELS[state], tone: TONES[state], details };
}

// The choices of a source's own interval: none below the provider's shortest, and the current
// value even when it is not a usual one.
export const SOURCE_INTERVALS: readonly number[] = [1, 5, 15, 30, 60, 120, 360, 720, 1440];

export function intervalChoices(minInterval: number, current: number | null): number[] {
  const floor = isFiniteNumber(minInterval) && minInterval > 0 ? minInterval : 1;
  const list = SOURCE_INTERVALS.filter((m) => m >= floor);
  if (current !== null && current > 0 && !list.includes(current)) list.push(current);
  return list.sort((a, b) => a - b);
}
