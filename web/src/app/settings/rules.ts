// The values the settings request accepts, member by member, as the native side checks them. The
// page offers only these, and checks typed texts against the same limits before it sends them, so
// a value the native side would silently ignore is never shown as saved.
import type { Settings } from '../../types';

export const MASKED_SECRET = '\u2022'.repeat(8);

export interface Choice<T> {
  value: T;
  label: string;
}

export const REFRESH_CHOICES: readonly Choice<number>[] = [
  { value: 1, label: 'Every minute' },
  { value: 5, label: 'Every 5 minutes' },
  { value: 15, label: 'Every 15 minutes' },
  { value: 30, label: 'Every 30 minutes' },
  { value: 60, label: 'Every hour' },
  { value: 0, label: 'Only when I ask' },
];

export const BATTERY_CHOICES: readonly Choice<number>[] = [
  { value: 1, label: 'As often as on power' },
  { value: 2, label: 'Half as often' },
  { value: 4, label: 'A quarter as often' },
];

export const PRIVACY_CHOICES: readonly Choice<string>[] = [
  { value: 'off', label: 'Off' },
  { value: 'sensitive', label: 'Hide money and other sensitive figures' },
  { value: 'numbers', label: 'Hide every figure' },
  { value: 'hidden', label: 'Hide the dashboards' },
];

// The level the filter takes when it is switched on: every level but "off".
export const PRIVACY_LEVEL_CHOICES: readonly Choice<string>[] = PRIVACY_CHOICES.filter((c) => c.value !== 'off');

export const APPEARANCE_CHOICES: readonly Choice<string>[] = [
  { value: 'system', label: 'Follow the system' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

export const WEEK_START_CHOICES: readonly Choice<string>[] = [
  { value: '', label: 'From the locale' },
  { value: 'monday', label: 'Monday' },
  { value: 'sunday', label: 'Sunday' },
  { value: 'saturday', label: 'Saturday' },
];

// Text members and the most characters each may hold.
export const TEXT_LIMITS = {
  currency: 3,
  numberLocale: 20,
  googleClientId: 199,
  googleClientSecret: 199,
} as const;

export type TextMember = keyof typeof TEXT_LIMITS;

const BOOLEAN_MEMBERS = [
  'refreshInLowPower',
  'animate',
  'autoPrivacyDisplays',
  'autoPrivacySharing',
  'paused',
  'showDockIcon',
  'shareUsage',
  'launchAtLogin',
  'onboarded',
] as const;

const segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// Characters as a reader counts them: an emoji with its modifiers is one.
export function characterCount(text: string): number {
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}

// Why a typed text cannot be saved as it is, or null when it can.
export function textProblem(member: TextMember, text: string): string | null {
  const limit = TEXT_LIMITS[member];
  if (characterCount(text) > limit) {
    return member === 'currency' ? 'Use a three-letter code such as EUR.' : `Keep it under ${limit + 1} characters.`;
  }
  if (member === 'googleClientSecret' && text === MASKED_SECRET) return 'Type the new secret, or clear the field to remove it.';
  return null;
}

function choiceOk<T>(choices: readonly Choice<T>[], v: unknown): boolean {
  return choices.some((c) => c.value === v);
}

// Whether the native side takes `value` for `member`: the same checks, member by member. The
// headline and the hot keys are taken in any form (a bad headline clears it; hot-key texts are
// stored as typed); the default dashboard must name a saved dashboard.
export function accepts(member: string, value: unknown, dashboardIds: readonly string[] = []): boolean {
  switch (member) {
    case 'refreshMinutes':
      return typeof value === 'number' && choiceOk(REFRESH_CHOICES, Math.trunc(value));
    case 'batteryMultiplier':
      return typeof value === 'number' && choiceOk(BATTERY_CHOICES, Math.trunc(value));
    case 'privacy':
      return choiceOk(PRIVACY_CHOICES, value);
    case 'privacyLevel':
      return choiceOk(PRIVACY_LEVEL_CHOICES, value);
    case 'appearance':
      return ['light', 'dark', 'system'].includes(value as string);
    case 'weekStart':
      return choiceOk(WEEK_START_CHOICES, value);
    case 'defaultDashboard':
      return typeof value === 'string' && value !== '' && dashboardIds.includes(value);
    case 'currency':
    case 'numberLocale':
    case 'googleClientId':
    case 'googleClientSecret':
      return typeof value === 'string' && textProblem(member, value) === null;
    case 'hotkeyReveal':
    case 'hotkeyPrivacy':
      return typeof value === 'string';
    case 'headline':
      return true;
    default:
      return (BOOLEAN_MEMBERS as readonly string[]).includes(member) && typeof value === 'boolean';
  }
}

// The members of a change the native side would ignore; an empty list when it takes them all.
export function refusedMembers(change: Partial<Settings>, dashboardIds: readonly string[] = []): string[] {
  return Object.entries(change)
    .filter(([k, v]) => !accepts(k, v, dashboardIds))
    .map(([k]) => k);
}
