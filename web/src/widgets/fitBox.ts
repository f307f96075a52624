// Rows of figures (a list, a table) are never cut by their card: where the card is too small for
// them at the style sheet's sizes, all of them take a smaller scale together, `--fit`, which their
// type and spacing follow, until they fit. Off, or in a card with room, `--fit` stays 1 and nothing
// changes.
import { useLayoutEffect, type MutableRef } from 'preact/hooks';

// Spacing in px does not shrink with the type, so one step may leave a little over.
const STEPS = 6;

// How many times over its room the content needs, at the scale it has now. Rows that wrap into a
// column out of sight (a list's) are left out there by design: only each row's own width counts, and
// the first row's height.
function overflow(el: HTMLElement, room: HTMLElement, rowsWrap: boolean): number {
  if (rowsWrap) {
    const rows = [...el.children] as HTMLElement[];
    const wide = Math.max(0, ...rows.map((row) => row.scrollWidth / Math.max(1, row.clientWidth)));
    return Math.max(wide, (rows[0]?.offsetHeight ?? 0) / room.clientHeight);
  }
  const box = el.getBoundingClientRect();
  const wide = Math.max(el.scrollWidth, box.width) / room.clientWidth;
  const high = Math.max(el.scrollHeight, box.height) / room.clientHeight;
  return Math.max(wide, high);
}

// Keeps the content of `ref` inside its parent, the card's body, as the card and the rows change.
export function useFitBox(ref: MutableRef<HTMLElement | null>, rowsWrap = false): void {
  useLayoutEffect(() => {
    const el = ref.current;
    const room = el?.parentElement;
    if (!el || !room) return;
    const measure = () => {
      el.style.setProperty('--fit', '1');
      if (room.clientWidth < 1 || room.clientHeight < 1) return;
      let scale = 1;
      for (let step = 0; step < STEPS; step++) {
        const over = overflow(el, room, rowsWrap);
        if (over <= 1.005) return;
        scale = Math.floor((scale / over) * 100) / 100;
        if (scale <= 0) return;
        el.style.setProperty('--fit', String(scale));
      }
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(room);
    return () => observer.disconnect();
  });
}
