import { describe, expect, test } from 'vitest';
import { charCount, dashboardProblem } from './validate';

const PREFIX = 'This dashboard file is not valid: ';
const widget = (more: Record<string, unknown> = {}) => ({ type: 'stat', x: 0, y: 0, w: 1, h: 1, ...more });
const board = (more: Record<string, unknown> = {}) => ({ id: 'dash_1', name: 'A', widgets: [widget()], ...more });

describe('the checks before saving, in the native side\u2019s words', () => {
  test.each<[string, unknown, string | null]>([
    ['a valid dashboard', board(), null],
    ['no id', { name: 'A', widgets: [] }, 'missing id.'],
    ['an id with a dot', board({ id: 'a.b' }), 'missing id.'],
    ['an id of 65 characters', board({ id: 'a'.repeat(65) }), 'missing id.'],
    ['a name of 80 characters', board({ name: '\u00e9'.repeat(80) }), null],
    ['a name of 81 characters', board({ name: 'n'.repeat(81) }), 'missing name.'],
    ['81 widgets', board({ widgets: Array.from({ length: 81 }, () => widget()) }), 'missing widgets.'],
    ['a theme of null', board({ theme: null }), 'bad theme.'],
    ['an unknown type', board({ widgets: [widget({ type: 'gauge' })] }), 'unknown widget type.'],
    ['x + w = 24', board({ widgets: [widget({ x: 20, w: 4 })] }), null],
    ['x + w = 25', board({ widgets: [widget({ x: 20, w: 5 })] }), 'a widget is outside the grid.'],
    ['a fraction', board({ widgets: [widget({ x: 1.5 })] }), 'a widget is outside the grid.'],
    ['2000 characters', board({ widgets: [widget({ text: 'x'.repeat(2000) })] }), null],
    ['2001 characters', board({ widgets: [widget({ text: 'x'.repeat(2001) })] }), 'text is too long.'],
    ['61 entries', board({ widgets: [widget({ projects: Array.from({ length: 61 }, () => 'p') })] }), 'projects has too many entries.'],
    ['queries as text', board({ widgets: [widget({ queries: 'all' })] }), 'bad queries.'],
    ['a query without a range', board({ widgets: [widget({ queries: [{ projectId: 'p', metric: 'm', kind: 'total' }] })] }), 'bad queries.'],
  ])('%s', (_, d, problem) => {
    expect(dashboardProblem(d)).toBe(problem === null ? null : PREFIX + problem);
  });

  test('characters are counted as the user sees them', () => {
    expect(charCount('\u{1F468}\u200D\u{1F469}\u200D\u{1F467}e\u0301')).toBe(2);
  });
});
