import { describe, expect, test } from 'vitest';
import type { Dashboard, StateDocument } from '../../types';
import { sortDashboards, withAssignment, withoutDashboard, withSaved } from './localState';

const dash = (id: string, name: string): Dashboard => ({ id, name, widgets: [] });

function docWith(dashboards: Dashboard[], defaultDashboard: string, displays: Record<string, string> = {}): StateDocument {
  return { dashboards, settings: { defaultDashboard, displays }, userTemplates: [] } as unknown as StateDocument;
}

describe('the state after a change of this page', () => {
  test('dashboards are listed by name, ignoring case, equal names in their order', () => {
    const list = [dash('a', 'beta'), dash('b', 'Alpha'), dash('c', 'alpha 2'), dash('d', 'beta')];
    expect(sortDashboards(list, 'en').map((d) => d.id)).toEqual(['b', 'c', 'a', 'd']);
  });

  test('saving replaces the dashboard of that id and makes the first one the default', () => {
    let doc = withSaved(docWith([], ''), dash('x', 'First'));
    expect(doc.settings.defaultDashboard).toBe('x');
    doc = withSaved(doc, dash('y', 'Another'));
    doc = withSaved(doc, dash('x', 'Renamed'));
    expect(doc.settings.defaultDashboard).toBe('x');
    expect(doc.dashboards.map((d) => d.name)).toEqual(['Another', 'Renamed']);
    // A default naming no saved dashboard counts as none.
    expect(withSaved(docWith([], 'gone'), dash('z', 'Z')).settings.defaultDashboard).toBe('z');
  });

  test('deleting repairs the default and the screens that showed the dashboard', () => {
    const doc = docWith([dash('m', 'M'), dash('c', 'C'), dash('k', 'K')], 'm', { one: 'm', two: 'm', three: 'off', four: 'k' });
    const after = withoutDashboard(doc, 'm');
    expect(after.settings.defaultDashboard).toBe('c');
    expect(after.settings.displays).toEqual({ three: 'off', four: 'k' });
    expect(withoutDashboard(docWith([dash('m', 'M')], 'm'), 'm').settings.defaultDashboard).toBe('');
  });

  test('a screen is given a dashboard or "off", and empty text gives it back to the default', () => {
    const doc = withAssignment(docWith([], '', { one: 'a' }), 'two', 'off');
    expect(doc.settings.displays).toEqual({ one: 'a', two: 'off' });
    expect(withAssignment(doc, 'one', '').settings.displays).toEqual({ two: 'off' });
  });
});
