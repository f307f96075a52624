// The dashboard grid: 24 columns by 14 rows laid inside the part of the screen that no panel or
// dock covers. Pure geometry, shared by the renderer and the editor.
import type { DisplayInfo } from './types';

export const COLS = 24;
export const ROWS = 14;
export const MAX_WIDGETS = 80;

export interface Cell {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Insets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface PixelRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface GridMetrics {
  left: number;
  top: number;
  width: number;
  height: number;
  cellW: number;
  cellH: number;
  gap: number;
}

export const NO_INSETS: Insets = { top: 0, right: 0, bottom: 0, left: 0 };

function inset(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

export function displayInsets(display: DisplayInfo | null | undefined): Insets {
  if (!display) return NO_INSETS;
  return {
    top: inset(display.safeTop),
    right: inset(display.safeRight),
    bottom: inset(display.safeBottom),
    left: inset(display.safeLeft),
  };
}

// The grid inside a width x height area, less the insets and an outer margin, with `gap` between
// neighbouring cells. Sizes never go negative, so a tiny window still gives a usable (empty) grid.
export function gridMetrics(width: number, height: number, insets: Insets, gap: number, margin: number): GridMetrics {
  const left = insets.left + margin;
  const top = insets.top + margin;
  const w = Math.max(0, width - left - insets.right - margin);
  const h = Math.max(0, height - top - insets.bottom - margin);
  return {
    left,
    top,
    width: w,
    height: h,
    cellW: Math.max(0, (w - (COLS - 1) * gap) / COLS),
    cellH: Math.max(0, (h - (ROWS - 1) * gap) / ROWS),
    gap,
  };
}

export function cellRect(m: GridMetrics, c: Cell): PixelRect {
  return {
    left: m.left + c.x * (m.cellW + m.gap),
    top: m.top + c.y * (m.cellH + m.gap),
    width: c.w * m.cellW + (c.w - 1) * m.gap,
    height: c.h * m.cellH + (c.h - 1) * m.gap,
  };
}

function clampInt(v: number, lo: number, hi: number): number {
  const n = Number.isFinite(v) ? Math.round(v) : lo;
  return Math.min(hi, Math.max(lo, n));
}

// The grid cell under a point; points outside the grid give the nearest edge cell.
export function pointToCell(m: GridMetrics, px: number, py: number): { col: number; row: number } {
  const pitchX = m.cellW + m.gap;
  const pitchY = m.cellH + m.gap;
  const col = pitchX > 0 ? Math.floor((px - m.left + m.gap / 2) / pitchX) : 0;
  const row = pitchY > 0 ? Math.floor((py - m.top + m.gap / 2) / pitchY) : 0;
  return { col: clampInt(col, 0, COLS - 1), row: clampInt(row, 0, ROWS - 1) };
}

// Whole numbers, at least one cell, wholly inside the grid: the size is kept first, then the
// position moves back in.
export function clampCell(c: Cell): Cell {
  const w = clampInt(c.w, 1, COLS);
  const h = clampInt(c.h, 1, ROWS);
  return { x: clampInt(c.x, 0, COLS - w), y: clampInt(c.y, 0, ROWS - h), w, h };
}

// The rule the native side checks before it saves a dashboard.
export function fitsGrid(c: Cell): boolean {
  return (
    [c.x, c.y, c.w, c.h].every(Number.isInteger) &&
    c.x >= 0 &&
    c.y >= 0 &&
    c.w >= 1 &&
    c.h >= 1 &&
    c.x + c.w <= COLS &&
    c.y + c.h <= ROWS
  );
}

export function overlaps(a: Cell, b: Cell): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The index of the first cell of `others` that `c` overlaps, skipping `ignore`; -1 when free.
export function collision(c: Cell, others: readonly Cell[], ignore = -1): number {
  return others.findIndex((o, i) => i !== ignore && overlaps(c, o));
}

// The first free place for a w x h widget, row by row from the top left; null when none is left.
export function freeSpot(others: readonly Cell[], w: number, h: number): Cell | null {
  const size = clampCell({ x: 0, y: 0, w, h });
  for (let y = 0; y + size.h <= ROWS; y++) {
    for (let x = 0; x + size.w <= COLS; x++) {
      const c = { x, y, w: size.w, h: size.h };
      if (collision(c, others) < 0) return c;
    }
  }
  return null;
}
