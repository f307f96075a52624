// A figure alone in its card is never cut: where its card is too narrow for it at its usual size it
// takes a smaller one, and where that would fall below a size read at a glance, its compact form
// ("$31.9K" for "$31,880"), smaller still where even that needs it.
import { useLayoutEffect, useState, type MutableRef } from 'preact/hooks';

export interface Fit {
  compact: boolean;
  // The font size in px; none keeps the style sheet's.
  size?: number;
}

const AS_IS: Fit = { compact: false };
// The size below which a figure gives way to its compact form, the least the style sheet gives it.
const GLANCE = 20;

// The width of `text` and the font size the style sheet gives it, laid out beside the figure so
// sizes relative to the card resolve alike.
function natural(el: HTMLElement, text: string): { width: number; size: number } {
  const probe = el.cloneNode(false) as HTMLElement;
  probe.textContent = text;
  probe.style.fontSize = '';
  probe.style.setProperty('--chars', String(Math.max(text.length, 2)));
  probe.style.position = 'absolute';
  probe.style.visibility = 'hidden';
  probe.style.width = 'max-content';
  el.after(probe);
  const width = probe.getBoundingClientRect().width;
  const size = Number.parseFloat(getComputedStyle(probe).fontSize);
  probe.remove();
  return { width, size };
}

function shrunk(size: number, width: number, room: number): number {
  return Math.floor(((size * room) / width) * 10) / 10;
}

function fitIn(el: HTMLElement, whole: string, compact: string): Fit {
  const room = el.clientWidth;
  const w = natural(el, whole);
  if (w.width <= room) return AS_IS;
  const size = shrunk(w.size, w.width, room);
  if (size >= Math.min(GLANCE, w.size) || compact === whole) return { compact: false, size };
  const c = natural(el, compact);
  return c.width <= room ? { compact: true } : { compact: true, size: shrunk(c.size, c.width, room) };
}

// How the figure in `ref`, written `whole` or `compact`, fits its own box; followed as the card
// changes size. Off, it keeps its whole form at the style sheet's size.
export function useFit(ref: MutableRef<HTMLElement | null>, whole: string, compact: string, on: boolean): Fit {
  const [fit, setFit] = useState<Fit>(AS_IS);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!on || !el) return;
    // Measured at the style sheet's size, so a size it was given changes nothing.
    const measure = () => {
      const next = fitIn(el, whole, compact);
      setFit((f) => (f.compact === next.compact && f.size === next.size ? f : next));
    };
    measure();
    // The style sheet's size follows the card's height as well as its width.
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    if (el.parentElement) observer.observe(el.parentElement);
    return () => observer.disconnect();
  }, [on, whole, compact]);
  return on ? fit : AS_IS;
}
