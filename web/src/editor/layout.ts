// Placing, moving and resizing widgets on the 24 x 14 grid while editing. A widget never overlaps
// another and never leaves the grid: a move that would do either stops at the last free place.
import { clampCell, collision, COLS, freeSpot, MAX_WIDGETS, ROWS, type Cell } from '../grid';
import type { WidgetType } from '../types';

export const DEFAULT_SIZE: Record<WidgetType, { w: number; h: number }> = {
  stat: { w: 6, h: 3 },
  trend: { w: 10, h: 5 },
  live: { w: 4, h: 3 },
  list: { w: 8, h: 5 },
  table: { w: 10, h: 5 },
  tokens: { w: 8, h: 5 },
  goal: { w: 6, h: 3 },
  clock: { w: 5, h: 3 },
  note: { w: 6, h: 3 },
  art: { w: 6, h: 4 },
};

export type Placement = { cell: Cell } | { error: string };

// Where a new widget goes: the first free place for its usual size. Squeezed into a smaller hole it
// would show little more than its icon, so without room for that size the grid counts as full.
export function placeNew(cells: readonly Cell[], type: WidgetType): Placement {
  if (cells.length >= MAX_WIDGETS) return { error: `A dashboard holds at most ${MAX_WIDGETS} widgets.` };
  const size = DEFAULT_SIZE[type];
  const spot = freeSpot(cells, size.w, size.h);
  if (spot) return { cell: spot };
  return { error: `The grid is full: this widget needs ${size.w} x ${size.h} free cells. Make a widget smaller or remove one first.` };
}

// One keyboard step: the widget moves one cell that way, hopping over any widget in its path to
// the next free place. Null when there is none before the edge.
export function nudge(cells: readonly Cell[], i: number, dx: number, dy: number): Cell | null {
  const c = cells[i];
  if (!c) return null;
  for (let step = 1; ; step++) {
    const next = { ...c, x: c.x + dx * step, y: c.y + dy * step };
    if (next.x < 0 || next.y < 0 || next.x + next.w > COLS || next.y + next.h > ROWS) return null;
    if (collision(next, cells, i) < 0) return next;
  }
}

// One keyboard step of resizing from the bottom right corner; null when it would shrink below one
// cell, leave the grid or cover another widget.
export function grow(cells: readonly Cell[], i: number, dw: number, dh: number): Cell | null {
  const c = cells[i];
  if (!c) return null;
  const next = { ...c, w: c.w + dw, h: c.h + dh };
  if (next.w < 1 || next.h < 1 || next.x + next.w > COLS || next.y + next.h > ROWS) return null;
  return collision(next, cells, i) < 0 ? next : null;
}

export type DragMode = 'move' | 'resize';

// The cell a drag asks for, `cols` and `rows` whole cells from where it started, kept on the grid.
// Resizing keeps the top left corner and at least one cell.
export function dragTarget(start: Cell, cols: number, rows: number, mode: DragMode): Cell {
  if (mode === 'move') return clampCell({ ...start, x: start.x + cols, y: start.y + rows });
  return {
    ...start,
    w: Math.min(COLS - start.x, Math.max(1, start.w + cols)),
    h: Math.min(ROWS - start.y, Math.max(1, start.h + rows)),
  };
}

// Where a dragged widget sits: the asked-for cell when it is free, else where it last was free.
export function settle(cells: readonly Cell[], i: number, target: Cell, lastFree: Cell): Cell {
  return collision(target, cells, i) < 0 ? target : lastFree;
}

export function sameCell(a: Cell, b: Cell): boolean {
  return a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}
