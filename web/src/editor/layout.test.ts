import { describe, expect, test } from 'vitest';
import { collision, fitsGrid, MAX_WIDGETS, type Cell } from '../grid';
import { dragTarget, grow, nudge, placeNew, settle } from './layout';

const cell = (x: number, y: number, w: number, h: number): Cell => ({ x, y, w, h });

describe('placing a new widget', () => {
  test('takes the first free place for its usual size', () => {
    expect(placeNew([cell(0, 0, 6, 3)], 'stat')).toEqual({ cell: cell(6, 0, 6, 3) });
  });

  test('takes a hole just its usual size', () => {
    const cells = [cell(0, 0, 24, 9), cell(0, 9, 14, 5)];
    expect(placeNew(cells, 'trend')).toEqual({ cell: cell(14, 9, 10, 5) });
  });

  test.each<[string, Cell[], string]>([
    ['a full grid', [cell(0, 0, 24, 14)], 'The grid is full: this widget needs 6 x 3 free cells. Make a widget smaller or remove one first.'],
    // Everything is taken but a 2 x 2 hole at the bottom right: never a widget of one icon.
    ['only a smaller hole', [cell(0, 0, 24, 12), cell(0, 12, 22, 2)], 'The grid is full: this widget needs 6 x 3 free cells. Make a widget smaller or remove one first.'],
    ['80 widgets', Array.from({ length: MAX_WIDGETS }, (_, i) => cell(i % 24, Math.floor(i / 24), 1, 1)), 'A dashboard holds at most 80 widgets.'],
  ])('refuses with %s', (_, cells, error) => {
    expect(placeNew(cells, 'note')).toEqual({ error });
  });
});

describe('keyboard moves and resizes', () => {
  const cells = [cell(0, 0, 4, 2), cell(4, 0, 4, 2), cell(12, 0, 4, 2)];

  test('a move hops over a widget in the way to the next free place', () => {
    expect(nudge(cells, 0, 1, 0)).toEqual(cell(8, 0, 4, 2));
    expect(nudge(cells, 1, 0, 1)).toEqual(cell(4, 1, 4, 2));
    expect(nudge(cells, 2, 1, 0)).toEqual(cell(13, 0, 4, 2));
  });

  test('a move with no free place before the edge goes nowhere', () => {
    expect(nudge(cells, 0, -1, 0)).toBeNull();
    expect(nudge(cells, 0, 0, -1)).toBeNull();
    expect(nudge([cell(0, 0, 4, 2), cell(4, 0, 20, 2)], 0, 1, 0)).toBeNull();
  });

  test('a resize grows and shrinks from the bottom right, never over another widget or the edge', () => {
    expect(grow(cells, 1, 1, 0)).toEqual(cell(4, 0, 5, 2));
    expect(grow(cells, 1, 0, 12)).toEqual(cell(4, 0, 4, 14));
    expect(grow(cells, 1, -3, -1)).toEqual(cell(4, 0, 1, 1));
    expect(grow(cells, 0, 1, 0)).toBeNull();
    expect(grow(cells, 1, 0, 13)).toBeNull();
    expect(grow(cells, 1, -4, 0)).toBeNull();
  });
});

describe('pointer drags', () => {
  test('a move stays on the grid with its size', () => {
    expect(dragTarget(cell(2, 2, 6, 3), 30, -9, 'move')).toEqual(cell(18, 0, 6, 3));
  });

  test('a resize keeps the corner and at least one cell, up to the edge', () => {
    expect(dragTarget(cell(20, 10, 2, 2), 9, 9, 'resize')).toEqual(cell(20, 10, 4, 4));
    expect(dragTarget(cell(20, 10, 2, 2), -9, -9, 'resize')).toEqual(cell(20, 10, 1, 1));
  });

  test('a widget dragged onto another stays where it last was free', () => {
    const cells = [cell(0, 0, 4, 2), cell(6, 0, 4, 2)];
    let last = cells[0]!;
    for (const cols of [1, 2, 3, 4, 5]) last = settle(cells, 0, dragTarget(cells[0]!, cols, 0, 'move'), last);
    expect(last).toEqual(cell(2, 0, 4, 2));
    expect(fitsGrid(last) && collision(last, cells, 0) < 0).toBe(true);
    last = settle(cells, 0, dragTarget(cells[0]!, 10, 0, 'move'), last);
    expect(last).toEqual(cell(10, 0, 4, 2));
  });
});
