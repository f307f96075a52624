// SVG paths of a series scaled into a width x height box (y grows downwards).
import type { Point } from './types';

export function sparklinePath(points: readonly Point[], width: number, height: number): { line: string; area: string } {
  const pts = points.filter((p) => Number.isFinite(p.t) && Number.isFinite(p.v));
  if (pts.length < 2) return { line: '', area: '' };
  let min = Math.min(...pts.map((p) => p.v));
  let max = Math.max(...pts.map((p) => p.v));
  if (min > 0) min = 0;
  if (max === min) max = min + 1;
  const pad = 1;
  const x = (i: number) => (i / (pts.length - 1)) * width;
  const y = (v: number) => pad + (1 - (v - min) / (max - min)) * (height - 2 * pad);
  const line = pts.map((p, i) => `${i === 0 ? 'M' : 'L'}${x(i).toFixed(2)} ${y(p.v).toFixed(2)}`).join(' ');
  const area = `${line} L${width} ${height} L0 ${height} Z`;
  return { line, area };
}
