import { describe, expect, test } from 'vitest';
import { cellRect, clampCell, collision, displayInsets, fitsGrid, freeSpot, gridMetrics, pointToCell, type Cell } from './grid';

describe('grid geometry', () => {
  // 24 columns of 70 and 14 rows of 60 with gaps of 10, inside insets and a margin of 20.
  const insets = { top: 32, right: 0, bottom: 48, left: 0 };
  const m = gridMetrics(20 + 24 * 70 + 23 * 10 + 20, 32 + 20 + 14 * 60 + 13 * 10 + 20 + 48, insets, 10, 20);

  test('cells sit inside the insets and the margin', () => {
    expect(m.cellW).toBeCloseTo(70);
    expect(m.cellH).toBeCloseTo(60);
    expect(cellRect(m, { x: 0, y: 0, w: 1, h: 1 })).toEqual({ left: 20, top: 52, width: 70, height: 60 });
    const last = cellRect(m, { x: 23, y: 13, w: 1, h: 1 });
    expect(last.left + last.width).toBeCloseTo(m.left + m.width);
    expect(last.top + last.height).toBeCloseTo(m.top + m.height);
    expect(cellRect(m, { x: 2, y: 1, w: 3, h: 2 })).toEqual({ left: 180, top: 122, width: 230, height: 130 });
  });

  test('a point maps to the cell under it, and to the nearest edge cell outside', () => {
    expect(pointToCell(m, 20, 52)).toEqual({ col: 0, row: 0 });
    expect(pointToCell(m, 185, 130)).toEqual({ col: 2, row: 1 });
    expect(pointToCell(m, -500, 5000)).toEqual({ col: 0, row: 13 });
  });

  test('a tiny area gives empty cells rather than negative ones', () => {
    const tiny = gridMetrics(10, 10, insets, 10, 20);
    expect(tiny.cellW).toBe(0);
    expect(tiny.cellH).toBe(0);
    expect(pointToCell(tiny, 5, 5)).toEqual({ col: 0, row: 0 });
  });

  test('insets that are missing, negative or not numbers count as 0', () => {
    expect(displayInsets(null)).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
    const d = { key: 'k', name: '', width: 1, height: 1, safeTop: 28, safeBottom: -3, safeLeft: Number.NaN, safeRight: 4, isMain: true, builtin: true };
    expect(displayInsets(d)).toEqual({ top: 28, right: 4, bottom: 0, left: 0 });
  });
});

describe('grid rules', () => {
  test.each<[Cell, boolean]>([
    [{ x: 20, y: 0, w: 4, h: 1 }, true],
    [{ x: 20, y: 0, w: 5, h: 1 }, false],
    [{ x: 0, y: 13, w: 1, h: 1 }, true],
    [{ x: 0, y: 13, w: 1, h: 2 }, false],
    [{ x: 0, y: 0, w: 0, h: 1 }, false],
    [{ x: 1.5, y: 0, w: 1, h: 1 }, false],
    [{ x: -1, y: 0, w: 1, h: 1 }, false],
  ])('%o fits: %s', (c, fits) => {
    expect(fitsGrid(c)).toBe(fits);
  });

  test('clamping keeps the size and moves the widget back inside', () => {
    expect(clampCell({ x: 22, y: 12, w: 4, h: 3 })).toEqual({ x: 20, y: 11, w: 4, h: 3 });
    expect(clampCell({ x: -2, y: 0.6, w: 40, h: 0 })).toEqual({ x: 0, y: 1, w: 24, h: 1 });
    expect(clampCell({ x: Number.NaN, y: 0, w: 2, h: 2 })).toEqual({ x: 0, y: 0, w: 2, h: 2 });
    for (const c of [clampCell({ x: 99, y: 99, w: 99, h: 99 })]) expect(fitsGrid(c)).toBe(true);
  });

  test('collisions and the first free place', () => {
    const cells: Cell[] = [
      { x: 0, y: 0, w: 12, h: 7 },
      { x: 12, y: 0, w: 12, h: 7 },
    ];
    expect(collision({ x: 11, y: 6, w: 2, h: 2 }, cells)).toBe(0);
    expect(collision({ x: 11, y: 6, w: 2, h: 2 }, cells, 0)).toBe(1);
    expect(collision({ x: 0, y: 7, w: 24, h: 7 }, cells)).toBe(-1);
    expect(freeSpot(cells, 6, 3)).toEqual({ x: 0, y: 7, w: 6, h: 3 });
    expect(freeSpot([...cells, { x: 0, y: 7, w: 24, h: 7 }], 1, 1)).toBeNull();
  });
});
