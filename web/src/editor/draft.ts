// The dashboard being edited: a copy that only reaches the native side on save, the selected
// widget, and the earlier versions for undo.
import { computed, signal } from '@preact/signals';
import { newId } from '../app/onboarding/binding';
import type { Dashboard, Widget } from '../types';

export interface EditSession {
  // Not saved yet: made from a template or blank.
  isNew: boolean;
  // The dashboard as it was when editing began, to tell whether anything changed.
  original: string;
}

const HISTORY = 100;

export const session = signal<EditSession | null>(null);
export const draft = signal<Dashboard | null>(null);
export const selectedWidget = signal<string | null>(null);
const history = signal<Dashboard[]>([]);
let lastKey: string | null = null;

export const canUndo = computed(() => history.value.length > 0);
export const dirty = computed(() => {
  const s = session.value;
  return s !== null && draft.value !== null && (s.isNew || JSON.stringify(draft.value) !== s.original);
});

// Every widget gets an id it keeps while edited, so focus and selection follow it; a file may
// carry none, or the same id twice.
function withIds(widgets: readonly Widget[]): Widget[] {
  const seen = new Set<string>();
  return widgets.map((w) => {
    const id = typeof w.id === 'string' && w.id && !seen.has(w.id) ? w.id : newId('w');
    seen.add(id);
    return id === w.id ? w : { ...w, id };
  });
}

export function startEditing(d: Dashboard, isNew: boolean): void {
  const copy: Dashboard = JSON.parse(JSON.stringify(d)) as Dashboard;
  copy.widgets = withIds(Array.isArray(copy.widgets) ? copy.widgets.filter((w) => w && typeof w === 'object') : []);
  draft.value = copy;
  session.value = { isNew, original: JSON.stringify(copy) };
  selectedWidget.value = null;
  history.value = [];
  lastKey = null;
}

export function stopEditing(): void {
  draft.value = null;
  session.value = null;
  selectedWidget.value = null;
  history.value = [];
  lastKey = null;
}

// Makes `next` the draft. Changes with the same key in a row (the letters typed into one field)
// are undone together.
export function change(next: Dashboard, key: string | null = null): void {
  const current = draft.value;
  if (!current) return;
  if (key === null || key !== lastKey) history.value = [...history.value.slice(1 - HISTORY), current];
  lastKey = key;
  draft.value = next;
}

// Changes the draft as it is when the change is made, not as a render last saw it.
export function edit(fn: (d: Dashboard) => Dashboard, key: string | null = null): void {
  const current = draft.value;
  if (current) change(fn(current), key);
}

export function undo(): void {
  const list = history.value;
  const previous = list[list.length - 1];
  if (!previous) return;
  history.value = list.slice(0, -1);
  lastKey = null;
  draft.value = previous;
  if (selectedWidget.value && !previous.widgets.some((w) => w.id === selectedWidget.value)) selectedWidget.value = null;
}

export function updateWidget(id: string, fn: (w: Widget) => Widget, key: string | null = null): void {
  edit((d) => ({ ...d, widgets: d.widgets.map((w) => (w.id === id ? fn(w) : w)) }), key === null ? null : `${id}:${key}`);
}

export function removeWidget(id: string): void {
  edit((d) => ({ ...d, widgets: d.widgets.filter((w) => w.id !== id) }));
  if (selectedWidget.value === id) selectedWidget.value = null;
}
