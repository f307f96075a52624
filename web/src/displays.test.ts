import { describe, expect, test } from 'vitest';
import { dashboardIdForDisplay, findDisplay, wallpaperHidden } from './displays';

const dashboards = (...ids: string[]) => ids.map((id) => ({ id }));

describe('dashboardIdForDisplay', () => {
  test.each<[string, Record<string, string>, string, string[], string | null]>([
    ['its own entry', { A: 'b' }, 'a', ['a', 'b'], 'b'],
    ['"off" shows nothing', { A: 'off' }, 'a', ['a', 'b'], null],
    ['no entry: the default', {}, 'b', ['a', 'b'], 'b'],
    ['an empty entry: the default', { A: '' }, 'b', ['a', 'b'], 'b'],
    ['an entry naming a deleted dashboard: the default', { A: 'gone' }, 'b', ['a', 'b'], 'b'],
    ['no usable default: the smallest id', { A: 'gone' }, 'gone-too', ['b', 'a', 'B'], 'B'],
    ['nothing saved', {}, '', [], null],
  ])('%s', (_name, displays, defaultDashboard, ids, expected) => {
    expect(dashboardIdForDisplay({ displays, defaultDashboard }, dashboards(...ids), 'A')).toBe(expected);
  });

  test('a display key that is an object member name is just a key', () => {
    expect(dashboardIdForDisplay({ displays: {}, defaultDashboard: '' }, dashboards('x'), 'constructor')).toBe('x');
  });
});

describe('displays', () => {
  test('finds a display by key and skips entries the native side could not convert', () => {
    const d = { key: 'k', name: 'n', width: 1, height: 1, safeTop: 0, safeBottom: 0, safeLeft: 0, safeRight: 0, isMain: true, builtin: false };
    expect(findDisplay([null, d], 'k')).toBe(d);
    expect(findDisplay([null, d], 'other')).toBeNull();
  });

  test('the wallpaper hides while paused or at the level "hidden"', () => {
    expect(wallpaperHidden({ paused: true, privacy: 'off' })).toBe(true);
    expect(wallpaperHidden({ paused: false, privacy: 'hidden' })).toBe(true);
    expect(wallpaperHidden({ paused: false, privacy: 'numbers' })).toBe(false);
  });
});
