// Secondary lines of a card (a goal's target, a limit's figure) that its card has no room for are
// left out whole rather than shown cut: an element matching `selector` that does not lie wholly
// inside `ref`'s box is hidden, and shown again once the card has room for it.
import { useLayoutEffect, type MutableRef } from 'preact/hooks';

function within(inner: DOMRect, outer: DOMRect): boolean {
  return inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
}

export function useWholeOrHidden(ref: MutableRef<HTMLElement | null>, selector: string): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const lines = [...el.querySelectorAll<HTMLElement>(selector)];
      for (const line of lines) line.style.visibility = '';
      const box = el.getBoundingClientRect();
      // Measured first, hidden after: hiding keeps each line's place, so nothing moves between.
      const cut = lines.filter((line) => !within(line.getBoundingClientRect(), box));
      for (const line of cut) line.style.visibility = 'hidden';
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  });
}
