import { describe, expect, test } from 'vitest';
import { projectColor, resolveTheme, safeColor } from './theme';

describe('colours from files', () => {
  test.each([
    ['#FF7A45', '#FF7A45'],
    [' #abc ', '#abc'],
    ['rgba(10, 20, 30, 0.5)', 'rgba(10, 20, 30, 0.5)'],
    ['hsl(200 50% 40%)', 'hsl(200 50% 40%)'],
    ['red', null],
    ['url(https://example.com/x.png)', null],
    ['#12345', null],
    ['rgb(1,2,3); background: url(x)', null],
    [42, null],
  ])('%o is read as %o', (value, expected) => {
    expect(safeColor(value)).toBe(expected);
  });

  test('an unusable project colour falls back to the palette', () => {
    expect(projectColor('javascript:1', 13)).toBe('#3FB6FF');
  });
});

describe('themes', () => {
  test('built-in, user and unknown themes', () => {
    expect(resolveTheme('solid', [])).toEqual({ id: 'solid', vars: {}, glass: false });
    expect(resolveTheme('nope', []).id).toBe('glass');
    const user = resolveTheme('mine', [
      null,
      { id: 'mine', accent: '#00ff00', card: 'url(x)', radius: 400, glass: false },
    ]);
    expect(user).toEqual({ id: 'user', vars: { '--accent': '#00ff00', '--card-radius': '40px' }, glass: false });
  });
});
