import { describe, expect, test } from 'vitest';
import { hotKeyLabel, hotKeyProblem, parseHotKey } from './hotkeys';
import { MASKED_SECRET, accepts, characterCount, refusedMembers, textProblem } from './rules';

describe('settings the native side accepts', () => {
  test.each([
    ['refreshMinutes', 15, true],
    ['refreshMinutes', 0, true],
    ['refreshMinutes', 10, false],
    ['refreshMinutes', '15', false],
    ['batteryMultiplier', 4, true],
    ['batteryMultiplier', 3, false],
    ['privacy', 'numbers', true],
    ['privacy', 'Numbers', false],
    ['privacyLevel', 'off', false],
    ['privacyLevel', 'hidden', true],
    ['appearance', 'system', true],
    ['appearance', 'Dark', false],
    ['weekStart', '', true],
    ['weekStart', 'tuesday', false],
    ['currency', '', true],
    ['currency', 'EURO', false],
    ['numberLocale', 'de-DE', true],
    ['numberLocale', 'x'.repeat(21), false],
    ['googleClientId', 'x'.repeat(199), true],
    ['googleClientId', 'x'.repeat(200), false],
    ['googleClientSecret', MASKED_SECRET, false],
    ['googleClientSecret', '', true],
    ['hotkeyReveal', '', true],
    ['paused', true, true],
    ['paused', 'true', false],
    ['displays', {}, false],
    ['tokenAccess', true, false],
    ['headline', null, true],
  ])('%s = %j: %s', (member, value, ok) => {
    expect(accepts(member, value)).toBe(ok);
  });

  test('the default dashboard must name a saved dashboard and cannot be cleared', () => {
    expect(accepts('defaultDashboard', 'dash_a', ['dash_a'])).toBe(true);
    expect(accepts('defaultDashboard', 'dash_gone', ['dash_a'])).toBe(false);
    expect(accepts('defaultDashboard', '', [''])).toBe(false);
    expect(refusedMembers({ refreshMinutes: 10, paused: true, currency: 'EUR' })).toEqual(['refreshMinutes']);
  });

  test('counts characters as a reader does', () => {
    expect(characterCount('EU\u{1F1EA}\u{1F1FA}')).toBe(3);
    expect(textProblem('currency', '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}ab')).toBeNull();
    expect(textProblem('currency', 'EURO')).toBe('Use a three-letter code such as EUR.');
  });
});

describe('hot keys', () => {
  test.each([
    ['ctrl+alt+cmd+d', 'Ctrl+Alt+Super+D'],
    ['CMD+ALT+CTRL+D', 'Ctrl+Alt+Super+D'],
    ['ctrl+opt+cmd+d', 'Ctrl+Alt+Super+D'],
    ['shift+shift+a', 'Shift+A'],
    ['cmd+x+q', 'Super+Q'],
    ['++ctrl++space+', 'Ctrl+Space'],
    ['alt+f13', 'Alt+F13'],
    ['d', null],
    ['ctrl+alt', null],
    ['ctrl+1', null],
    ['ctrl+f12', null],
    ['ctrl+return', null],
    ['cmd+q+1', null],
    ['ctrl + d', null],
  ])('"%s" gives %s', (text, label) => {
    expect(parseHotKey(text) === null ? null : hotKeyLabel(text)).toBe(label);
    // The explanation and the reading always agree.
    expect(hotKeyProblem(text) === null).toBe(label !== null);
  });

  test('an empty text switches the hot key off without complaint', () => {
    expect(hotKeyProblem('')).toBeNull();
    expect(hotKeyProblem('ctrl+1')).toBe('"1" cannot be used as the key. Use a letter, space, f13, f14 or f15.');
    expect(hotKeyProblem('a')).toBe('Add at least one of ctrl, alt, shift or cmd.');
  });
});
