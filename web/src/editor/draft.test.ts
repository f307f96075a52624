import { beforeEach, describe, expect, test } from 'vitest';
import type { Dashboard } from '../types';
import { canUndo, draft, edit, startEditing, undo, updateWidget } from './draft';

const board: Dashboard = {
  id: 'dash_a',
  name: 'Company',
  widgets: [{ id: 'w1', type: 'note', x: 0, y: 0, w: 4, h: 3, text: '' }],
};

describe('draft', () => {
  beforeEach(() => startEditing(board, false));

  test('changes made one after another all land, without a render between them', () => {
    // A handler made by an older render must not carry that render's draft back in.
    updateWidget('w1', (w) => ({ ...w, title: 'Weekly' }), 'title');
    edit((d) => ({ ...d, name: 'Costs' }), 'name');
    updateWidget('w1', (w) => ({ ...w, title: 'Weekly Codex' }), 'title');
    expect(draft.value?.name).toBe('Costs');
    expect(draft.value?.widgets[0]?.title).toBe('Weekly Codex');
  });

  test('the letters typed into one field are undone together', () => {
    for (const title of ['W', 'We', 'Wee']) updateWidget('w1', (w) => ({ ...w, title }), 'title');
    edit((d) => ({ ...d, name: 'X' }), 'name');
    undo();
    expect(draft.value?.widgets[0]?.title).toBe('Wee');
    undo();
    expect(draft.value?.widgets[0]?.title).toBeUndefined();
    expect(canUndo.value).toBe(false);
  });
});
