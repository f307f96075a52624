// Tells the native side where the cards of a wallpaper page lie, so it can blur the desktop
// picture behind exactly those rounded rectangles. Measured once per frame after a layout change,
// and sent only when something moved.
import { call } from './bridge';
import type { CardRect } from './types';

let frame = 0;
let last = '';
let drawn = false;
let request: { root: HTMLElement | null; blur: number; dark: boolean } | null = null;

export function measureCards(root: ParentNode): CardRect[] {
  const rects: CardRect[] = [];
  for (const el of root.querySelectorAll<HTMLElement>('[data-card]')) {
    const b = el.getBoundingClientRect();
    if (b.width <= 0 || b.height <= 0) continue;
    const r = Number.parseFloat(getComputedStyle(el).borderTopLeftRadius);
    rects.push({
      x: Math.round(b.left),
      y: Math.round(b.top),
      w: Math.round(b.width),
      h: Math.round(b.height),
      r: Number.isFinite(r) ? r : 0,
    });
  }
  return rects;
}

function send(): void {
  frame = 0;
  if (!request) return;
  const { root, blur, dark } = request;
  request = null;
  const rects = root ? measureCards(root) : [];
  const args = { rects, blur: rects.length > 0 ? blur : 0, dark };
  const text = JSON.stringify(args);
  if (text === last) return;
  last = text;
  // The first report also tells the native side that the page has drawn, so it waits until the
  // frame after the one it was measured in has been painted: WebKit hands a chart's canvas to the
  // view a frame after the card that holds it.
  if (drawn) {
    post(args);
  } else {
    drawn = true;
    requestAnimationFrame(() => requestAnimationFrame(() => post(args)));
  }
}

function post(args: { rects: CardRect[]; blur: number; dark: boolean }): void {
  call('cardRects', args).catch((err: unknown) => {
    last = '';
    console.warn('The card outlines could not be sent:', err);
  });
}

// `root` is the element holding the cards, or null when the page shows none.
export function reportCards(root: HTMLElement | null, blur: number, dark: boolean): void {
  request = { root, blur, dark };
  if (!frame) frame = requestAnimationFrame(send);
}
