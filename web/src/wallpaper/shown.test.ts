import { expect, test } from 'vitest';
import type { Dashboard, Widget } from '../types';
import { shownDashboard } from './shown';

const cell = { x: 0, y: 0, w: 6, h: 3 };
const visitors = { projectId: 'prj_site', metric: 'visitors', kind: 'total', range: '7d' } as const;

test.each<[string, Widget, boolean]>([
  ['a figure with its query', { id: 'a', type: 'stat', ...cell, queries: [visitors] }, true],
  ['a figure without one', { id: 'a', type: 'stat', ...cell }, false],
  ['a top list whose project was picked but no figure', { id: 'a', type: 'list', ...cell, projectId: 'prj_site', queries: [] }, false],
  ['a table of projects without figures', { id: 'a', type: 'table', ...cell, projects: ['prj_site'] }, false],
  ['AI usage without a source', { id: 'a', type: 'tokens', ...cell }, false],
  ['a query that is not one', { id: 'a', type: 'trend', ...cell, queries: [{ metric: 'visitors' }] as unknown as Widget['queries'] }, false],
  ['a goal with its target', { id: 'a', type: 'goal', ...cell, queries: [visitors], target: 5000 }, true],
  ['a goal without a target', { id: 'a', type: 'goal', ...cell, queries: [visitors] }, false],
  ['a goal whose target is zero', { id: 'a', type: 'goal', ...cell, queries: [visitors], target: 0 }, false],
  ['a figure whose project is gone', { id: 'a', type: 'stat', ...cell, queries: [{ ...visitors, projectId: 'prj_gone' }] }, true],
  ['a clock', { id: 'a', type: 'clock', ...cell }, true],
  ['an empty note', { id: 'a', type: 'note', ...cell, text: '' }, true],
])('%s: drawn %s', (_, widget, drawn) => {
  const dashboard: Dashboard = { id: 'dash_a', name: 'A', widgets: [widget] };
  expect(shownDashboard(dashboard).widgets).toEqual(drawn ? [widget] : []);
});

test('a dashboard with every widget set up is drawn as it is', () => {
  const dashboard: Dashboard = { id: 'dash_a', name: 'A', widgets: [{ id: 'c', type: 'clock', ...cell }] };
  expect(shownDashboard(dashboard)).toBe(dashboard);
});
