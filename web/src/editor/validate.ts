// The checks the native side makes before it saves a dashboard, made here first so the editor can
// say what is wrong, with the same words, without a round trip. The native side still checks.
import { COLS, ROWS } from '../grid';
import { parseQuery } from '../query';
import { WIDGET_TYPES } from '../types';

const PREFIX = 'This dashboard file is not valid: ';
// The longest text a widget member may hold.
export const MAX_MEMBER_CHARS = 2000;
const ID = /^[A-Za-z0-9_-]{1,64}$/;

const segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// Characters as the user sees them, so an emoji or an accented letter counts once.
export function charCount(text: string): number {
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function whole(v: unknown): v is number {
  return typeof v === 'number' && Number.isInteger(v);
}

function widgetProblem(w: Record<string, unknown>): string | null {
  if (typeof w.type !== 'string' || !(WIDGET_TYPES as readonly string[]).includes(w.type)) return `${PREFIX}unknown widget type.`;
  const { x, y, w: width, h } = w;
  if (!whole(x) || !whole(y) || !whole(width) || !whole(h) || x < 0 || y < 0 || width < 1 || h < 1 || x + width > COLS || y + h > ROWS) {
    return `${PREFIX}a widget is outside the grid.`;
  }
  for (const [key, value] of Object.entries(w)) {
    if (typeof value === 'string' && charCount(value) > MAX_MEMBER_CHARS) return `${PREFIX}${key} is too long.`;
    if (Array.isArray(value) && value.length > 60) return `${PREFIX}${key} has too many entries.`;
  }
  if (w.queries !== undefined && (!Array.isArray(w.queries) || !w.queries.every((q) => parseQuery(q) !== null))) return `${PREFIX}bad queries.`;
  return null;
}

// The first rule a dashboard breaks, in the native side's words; null when it would be saved.
export function dashboardProblem(d: unknown): string | null {
  if (!isObject(d)) return `${PREFIX}missing id.`;
  if (typeof d.id !== 'string' || !ID.test(d.id)) return `${PREFIX}missing id.`;
  if (typeof d.name !== 'string' || charCount(d.name) > 80) return `${PREFIX}missing name.`;
  if (!Array.isArray(d.widgets) || d.widgets.length > 80 || !d.widgets.every(isObject)) return `${PREFIX}missing widgets.`;
  if (d.theme !== undefined && typeof d.theme !== 'string') return `${PREFIX}bad theme.`;
  for (const w of d.widgets as Record<string, unknown>[]) {
    const problem = widgetProblem(w);
    if (problem) return problem;
  }
  return null;
}
