// A dashboard laid out on its grid inside an area: the wallpaper's screen less its insets, or a
// page of the application window.
import type { JSX } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { cellRect, clampCell, gridMetrics, type Insets } from '../grid';
import { state } from '../store';
import { resolveTheme, type ThemeStyle } from '../theme';
import { WIDGET_TYPES, type Dashboard } from '../types';
import { WidgetCard, cardSize } from '../widgets/WidgetCard';

export interface DashboardViewProps {
  dashboard: Dashboard;
  insets: Insets;
  // Called after every layout of the cards with the element that holds them.
  onLayout?: (root: HTMLElement, theme: ThemeStyle) => void;
}

// Gaps and margins grow a little with the area so a 4K screen does not look sparse.
function spacing(height: number): { gap: number; margin: number } {
  const gap = Math.round(Math.min(20, Math.max(8, height / 80)));
  return { gap, margin: Math.round(gap * 1.5) };
}

export function DashboardView({ dashboard, insets, onLayout }: DashboardViewProps) {
  const root = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const doc = state.value;
  const theme = resolveTheme(dashboard.theme, doc?.userThemes ?? []);

  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      const width = Math.round(entry.contentRect.width);
      const height = Math.round(entry.contentRect.height);
      setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Reported once the area has its size, so the native side never sees a transient empty layout.
  useLayoutEffect(() => {
    if (root.current && onLayout && size.width > 0) onLayout(root.current, theme);
  });

  const { gap, margin } = spacing(size.height);
  const m = gridMetrics(size.width, size.height, insets, gap, margin);
  const widgets = Array.isArray(dashboard.widgets) ? dashboard.widgets : [];
  const image = typeof dashboard.backgroundImage === 'string' && dashboard.backgroundImage ? dashboard.backgroundImage : '';
  const style: JSX.CSSProperties = { ...theme.vars };

  return (
    <div
      ref={root}
      class={`dash dash--${theme.id}${theme.glass ? ' dash--glass' : ''}${image ? ' dash--image' : ''}`}
      style={style}
      data-dashboard={dashboard.id}
    >
      {image && (
        <img class="dash__bg" src={`/user-image/${encodeURIComponent(image)}`} alt="" draggable={false} />
      )}
      {doc &&
        size.width > 0 &&
        widgets.map((w, i) => {
          if (!w || !WIDGET_TYPES.includes(w.type)) return null;
          const r = cellRect(m, clampCell(w));
          return (
            <WidgetCard
              key={w.id ?? `i${i}`}
              widget={w}
              doc={doc}
              style={{ left: `${r.left}px`, top: `${r.top}px`, ...cardSize(r) }}
            />
          );
        })}
    </div>
  );
}
