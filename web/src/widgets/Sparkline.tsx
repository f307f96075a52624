// A small line of a series, drawn without any scale so it shows shape, never figures.
import { sparklinePath } from '../sparkline';
import type { Point } from '../types';

export function Sparkline(props: { points: Point[] }) {
  const { line, area } = sparklinePath(props.points, 100, 30);
  if (!line) return null;
  return (
    <svg class="sparkline" viewBox="0 0 100 30" preserveAspectRatio="none" aria-hidden="true">
      <path class="sparkline__area" d={area} />
      <path class="sparkline__line" d={line} vector-effect="non-scaling-stroke" />
    </svg>
  );
}
