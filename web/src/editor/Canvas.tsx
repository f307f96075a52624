// The grid being edited: the widgets drawn as on the desktop, each under a handle that selects,
// drags and, with the keyboard, moves (arrows) and resizes (Shift and arrows) it.
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { cellRect, clampCell, COLS, gridMetrics, NO_INSETS, ROWS, type Cell, type GridMetrics } from '../grid';
import { resolveTheme } from '../theme';
import type { Dashboard, StateDocument, Widget } from '../types';
import { WIDGET_TYPES } from '../types';
import { WidgetCard, cardSize } from '../widgets/WidgetCard';
import { removeWidget, selectedWidget, updateWidget } from './draft';
import { dragTarget, grow, nudge, sameCell, settle, type DragMode } from './layout';
import { TYPE_LABELS } from './widgets';

interface Drag {
  id: string;
  cell: Cell;
  mode: DragMode;
}

const KEYS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

function describe(w: Widget, c: Cell): string {
  const title = typeof w.title === 'string' && w.title ? `: ${w.title}` : '';
  return `${TYPE_LABELS[w.type]}${title}, column ${c.x + 1}, row ${c.y + 1}, ${c.w} by ${c.h}`;
}

// The board keeps the proportions of the screen the dashboard is mostly shown on.
function fit(width: number, height: number, aspect: number): { width: number; height: number } {
  if (width <= 0 || height <= 0) return { width: 0, height: 0 };
  const w = Math.min(width, height * aspect);
  return { width: Math.floor(w), height: Math.floor(w / aspect) };
}

function GridLines({ m }: { m: GridMetrics }) {
  const pitchX = m.cellW + m.gap;
  const pitchY = m.cellH + m.gap;
  return (
    <svg class="board__lines" aria-hidden="true" width="100%" height="100%">
      <defs>
        <pattern id="board-cell" x={m.left} y={m.top} width={pitchX} height={pitchY} patternUnits="userSpaceOnUse">
          <rect width={m.cellW} height={m.cellH} rx="3" />
        </pattern>
      </defs>
      <rect x={m.left} y={m.top} width={COLS * pitchX - m.gap} height={ROWS * pitchY - m.gap} fill="url(#board-cell)" />
    </svg>
  );
}

const FILL = { left: '0', top: '0', width: '100%', height: '100%' };

// A card draws again only when its own widget changed: a letter typed into one widget's title, or
// a move of another, leaves every other card as it was.
const Preview = memo(function Preview({ widget, doc }: { widget: Widget; doc: StateDocument }) {
  return <WidgetCard widget={widget} doc={doc} style={FILL} />;
});

export interface CanvasProps {
  dashboard: Dashboard;
  doc: StateDocument;
  aspect: number;
  // A widget whose handle should take the focus once drawn: one just added.
  focusId: string | null;
  onFocused: () => void;
  onMessage: (text: string) => void;
}

export function Canvas({ dashboard, doc, aspect, focusId, onFocused, onMessage }: CanvasProps) {
  const box = useRef<HTMLDivElement>(null);
  const [area, setArea] = useState({ width: 0, height: 0 });
  const [drag, setDrag] = useState<Drag | null>(null);
  const selected = selectedWidget.value;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      const width = Math.round(entry.contentRect.width);
      const height = Math.round(entry.contentRect.height);
      setArea((a) => (a.width === width && a.height === height ? a : { width, height }));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!focusId) return;
    const el = box.current?.querySelector<HTMLElement>(`[data-widget-id="${CSS.escape(focusId)}"]`);
    if (el) {
      el.focus();
      onFocused();
    }
  });

  const size = fit(area.width, area.height, aspect);
  const gap = Math.max(4, Math.round(size.height / 90));
  const m = gridMetrics(size.width, size.height, NO_INSETS, gap, gap);
  const widgets = dashboard.widgets.filter((w) => WIDGET_TYPES.includes(w.type));
  const cells = widgets.map((w) => (drag && w.id === drag.id ? drag.cell : clampCell(w)));
  const theme = resolveTheme(dashboard.theme, doc.userThemes);
  const image = typeof dashboard.backgroundImage === 'string' && dashboard.backgroundImage ? dashboard.backgroundImage : '';

  const startDrag = (e: PointerEvent, index: number, mode: DragMode) => {
    const w = widgets[index];
    const start = cells[index];
    if (e.button !== 0 || !w?.id || !start) return;
    e.preventDefault();
    e.stopPropagation();
    const id = w.id;
    selectedWidget.value = id;
    box.current?.querySelector<HTMLElement>(`[data-widget-id="${CSS.escape(id)}"]`)?.focus();
    const target = e.currentTarget as HTMLElement;
    target.setPointerCapture(e.pointerId);
    const pitchX = m.cellW + m.gap;
    const pitchY = m.cellH + m.gap;
    let last = start;
    const move = (ev: PointerEvent) => {
      const cols = pitchX > 0 ? Math.round((ev.clientX - e.clientX) / pitchX) : 0;
      const rows = pitchY > 0 ? Math.round((ev.clientY - e.clientY) / pitchY) : 0;
      const next = settle(cells, index, dragTarget(start, cols, rows, mode), last);
      if (!sameCell(next, last)) {
        last = next;
        setDrag({ id, cell: next, mode });
      }
    };
    const end = (ev: PointerEvent) => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', end);
      target.removeEventListener('pointercancel', end);
      setDrag(null);
      if (ev.type === 'pointerup' && !sameCell(last, start)) {
        const cell = last;
        updateWidget(id, (x) => ({ ...x, ...cell }));
        onMessage(describe(w, cell));
      }
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', end);
    target.addEventListener('pointercancel', end);
  };

  const onKeyDown = (e: KeyboardEvent, index: number) => {
    const w = widgets[index];
    if (!w?.id) return;
    const id = w.id;
    const step = KEYS[e.key];
    if (step && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      const next = e.shiftKey ? grow(cells, index, step[0], step[1]) : nudge(cells, index, step[0], step[1]);
      if (!next) {
        onMessage(e.shiftKey ? 'It cannot grow or shrink that way.' : 'There is no free place that way.');
        return;
      }
      updateWidget(id, (x) => ({ ...x, ...next }));
      onMessage(describe(w, next));
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      removeWidget(id);
      onMessage(`${TYPE_LABELS[w.type]} removed.`);
    } else if (e.key === 'Escape' && selectedWidget.value === id) {
      e.stopPropagation();
      selectedWidget.value = null;
    }
  };

  return (
    <div class="canvas" ref={box} onPointerDown={(e) => e.target === e.currentTarget && (selectedWidget.value = null)}>
      <div
        class={`board dash dash--${theme.id}${theme.glass ? ' dash--glass' : ''}${image ? ' dash--image' : ''}${drag ? ' board--dragging' : ''}`}
        style={{ ...theme.vars, width: `${size.width}px`, height: `${size.height}px` }}
        onPointerDown={(e) => e.target === e.currentTarget && (selectedWidget.value = null)}
      >
        {image && <img class="dash__bg" src={`/user-image/${encodeURIComponent(image)}`} alt="" draggable={false} />}
        {size.width > 0 && <GridLines m={m} />}
        {size.width > 0 &&
          widgets.map((w, i) => {
            const c = cells[i]!;
            const r = cellRect(m, c);
            const on = w.id === selected;
            return (
              <div
                key={w.id}
                class={`edit-item${on ? ' edit-item--on' : ''}${drag?.id === w.id ? ' edit-item--drag' : ''}`}
                style={{ left: `${r.left}px`, top: `${r.top}px`, ...cardSize(r) }}
              >
                <Preview widget={w} doc={doc} />
                <div
                  class="edit-item__handle"
                  role="button"
                  tabIndex={0}
                  data-widget-id={w.id}
                  aria-pressed={on}
                  aria-label={describe(w, c)}
                  aria-describedby="canvas-keys"
                  onFocus={() => (selectedWidget.value = w.id ?? null)}
                  onPointerDown={(e) => startDrag(e, i, 'move')}
                  onKeyDown={(e) => onKeyDown(e, i)}
                />
                <span class="edit-item__resize" aria-hidden="true" onPointerDown={(e) => startDrag(e, i, 'resize')} />
              </div>
            );
          })}
      </div>
      <p id="canvas-keys" class="visually-hidden">
        Arrow keys move the widget, Shift with an arrow key resizes it, Delete removes it.
      </p>
    </div>
  );
}
