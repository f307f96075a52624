// The privacy filter as the pages apply it. A masked figure is replaced by a fixed run of dots, the
// same whatever the figure, so neither its digits nor its length reach the screen or the DOM.
import type { PrivacyLevel } from './types';

export const MASK = '\u2022\u2022\u2022\u2022\u2022';

const LEVELS: readonly PrivacyLevel[] = ['off', 'sensitive', 'numbers', 'hidden'];

// The stored level may hold any text; only the four levels mean anything, the rest is "off" as on
// the native side.
export function privacyLevel(value: unknown): PrivacyLevel {
  return typeof value === 'string' && (LEVELS as readonly string[]).includes(value) ? (value as PrivacyLevel) : 'off';
}

// "sensitive" masks the figures of metrics flagged sensitive; "numbers" masks every figure; at
// "hidden" the wallpaper is not shown at all and any page still drawn masks everything.
export function masks(level: PrivacyLevel, sensitive: boolean): boolean {
  switch (level) {
    case 'numbers':
    case 'hidden':
      return true;
    case 'sensitive':
      return sensitive;
    default:
      return false;
  }
}
