import { describe, expect, test } from 'vitest';
import { masks, privacyLevel } from './privacy';
import type { PrivacyLevel } from './types';

describe('privacy', () => {
  test.each<[PrivacyLevel, boolean, boolean]>([
    ['off', true, false],
    ['off', false, false],
    ['sensitive', true, true],
    ['sensitive', false, false],
    ['numbers', false, true],
    ['hidden', false, true],
  ])('level %s, sensitive %s: masked %s', (level, sensitive, masked) => {
    expect(masks(level, sensitive)).toBe(masked);
  });

  test('only the four levels count; anything else is off', () => {
    expect(privacyLevel('numbers')).toBe('numbers');
    expect(privacyLevel('Numbers')).toBe('off');
    expect(privacyLevel(3)).toBe('off');
    expect(privacyLevel(undefined)).toBe('off');
  });
});
