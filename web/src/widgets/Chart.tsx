// A daily series as an area chart. Masked charts keep their shape but lose both axes.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { dayTicks } from '../dayTicks';
import { axisForm, DURATION_STEPS, formatDay, formatValue, type FormatContext } from '../format';
import type { Look } from '../store';
import type { MetricUnit, Point } from '../types';

export interface ChartProps {
  points: Point[];
  unit: MetricUnit;
  currency: string | undefined;
  color: string;
  masked: boolean;
  ctx: FormatContext;
  look: Look;
}

function alpha(color: string, a: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(color);
  if (!m) return `rgba(127, 127, 127, ${a})`;
  const n = Number.parseInt(m[1]!, 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${a})`;
}

function cssVar(el: Element, name: string, fallback: string): string {
  return getComputedStyle(el).getPropertyValue(name).trim() || fallback;
}

let measure: CanvasRenderingContext2D | null = null;

function textWidth(text: string, font: string): number {
  measure ??= document.createElement('canvas').getContext('2d');
  if (!measure) return text.length * 8;
  measure.font = font;
  return measure.measureText(text).width;
}

function options(el: HTMLElement, p: ChartProps, width: number, height: number): uPlot.Options {
  const muted = cssVar(el, '--muted', '#888');
  const grid = cssVar(el, '--grid', 'rgba(127,127,127,0.15)');
  const fontPx = Math.round(Math.max(11, Math.min(14, height / 12)));
  const font = `${fontPx}px ${cssVar(el, '--font', 'sans-serif')}`;
  // A day's label is centred on its point: one that would run past either edge is left out.
  const halfLabel = fontPx * 1.8;
  const inside = (u: uPlot, splits: number[]) =>
    splits.map((s) => {
      const x = u.bbox.left / devicePixelRatio + u.valToPos(s, 'x');
      return x - halfLabel >= 0 && x + halfLabel <= u.width ? s : null;
    });
  const axisBase = { stroke: muted, font, ticks: { show: false }, border: { show: false } };
  // Labels a little more than their own width apart.
  const daySpace = (days: readonly number[]) => Math.max(70, fontPx + Math.max(0, ...days.map((t) => textWidth(formatDay(t, p.ctx), font))));
  const axes: uPlot.Axis[] = p.masked
    ? [{ show: false }, { show: false }]
    : [
        {
          ...axisBase,
          grid: { show: false },
          space: 70,
          size: 24,
          splits: (u) => {
            const days = Array.from(u.data[0]);
            return dayTicks(days, u.bbox.width / devicePixelRatio, daySpace(days));
          },
          filter: inside,
          values: (_u, ticks) => ticks.map((t) => (t === null ? '' : formatDay(t, p.ctx))),
        },
        {
          ...axisBase,
          grid: { stroke: grid, width: 1 },
          // At most four gridlines, however tall the chart.
          space: (_u, _axis, _min, _max, plotDim) => Math.max(28, plotDim / 3.2),
          // As wide as its widest label, so none is cut at the card's edge.
          size: (_u, values) => Math.ceil(Math.max(24, ...(values ?? []).map((v) => textWidth(v, font)))) + 12,
          ...(p.unit === 'duration' ? { incrs: DURATION_STEPS } : {}),
          values: (_u, ticks) => {
            const form = axisForm(ticks, p.unit);
            return ticks.map((v) => formatValue(v, p.unit, p.ctx, p.currency, form));
          },
        },
      ];
  return {
    width,
    height,
    legend: { show: false },
    cursor: { show: false },
    select: { show: false, left: 0, top: 0, width: 0, height: 0 },
    padding: [8, 8, 0, 0],
    scales: {
      x: { time: true },
      y: { range: (_u, min, max) => [Math.min(0, min), max > 0 ? max * 1.08 : 1] },
    },
    axes,
    series: [
      {},
      {
        stroke: p.color,
        width: 2,
        points: { show: false },
        fill: (u) => {
          const g = u.ctx.createLinearGradient(0, u.bbox.top, 0, u.bbox.top + u.bbox.height);
          g.addColorStop(0, alpha(p.color, p.look.contrast ? 0.4 : 0.28));
          g.addColorStop(1, alpha(p.color, 0));
          return g;
        },
      },
    ],
  };
}

function data(points: Point[]): uPlot.AlignedData {
  const pts = points.filter((p) => Number.isFinite(p.t) && Number.isFinite(p.v));
  return [pts.map((p) => p.t), pts.map((p) => p.v)];
}

export function Chart(props: ChartProps) {
  const host = useRef<HTMLDivElement>(null);
  const plot = useRef<uPlot | null>(null);
  // The points the chart shows, so a chart just built is not drawn again with the same ones.
  const drawn = useRef<Point[] | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const { unit, currency, color, masked, ctx, look } = props;

  // A new chart whenever its look changes; figures alone only replace the data. Built before the
  // browser paints, at the size its card gave it, so the chart shows in the same frame as the
  // card; the observer follows later resizes.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    let current: uPlot | null = null;
    let size = { width: 0, height: 0 };
    const build = (width: number, height: number) => {
      current?.destroy();
      current = width > 0 && height > 0 ? new uPlot(options(el, latest.current, width, height), data(latest.current.points), el) : null;
      plot.current = current;
      drawn.current = current ? latest.current.points : null;
    };
    const resize = (width: number, height: number) => {
      if (width === size.width && height === size.height) return;
      size = { width, height };
      if (current && width > 0 && height > 0) current.setSize({ width, height });
      else build(width, height);
    };
    const box = getComputedStyle(el);
    resize(Math.floor(Number.parseFloat(box.width) || 0), Math.floor(Number.parseFloat(box.height) || 0));
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      resize(Math.floor(entry.contentRect.width), Math.floor(entry.contentRect.height));
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      current?.destroy();
      plot.current = null;
    };
  }, [unit, currency, color, masked, ctx, look]);

  useEffect(() => {
    if (!plot.current || drawn.current === props.points) return;
    plot.current.setData(data(props.points));
    drawn.current = props.points;
  }, [props.points]);

  return <div class="chart" ref={host} aria-hidden="true" />;
}
