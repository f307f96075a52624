import { expect, test, vi } from 'vitest';

vi.mock('./bridge', () => ({ call: vi.fn(() => Promise.resolve(null)) }));

import { call } from './bridge';
import { reportCards } from './cards';

// The page's animation frames, run one at a time.
let frames: FrameRequestCallback[] = [];
vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));

function nextFrame(): void {
  const due = frames;
  frames = [];
  for (const callback of due) callback(0);
}

// The first report tells the native side that the page has drawn, which then shows it: WebKit
// hands a chart's canvas to the view a frame after the card that holds it, so the report leaves
// only once the frame after the one it was measured in has been painted. Later ones go at once.
test('the first report of the cards waits for the frame after the one they were measured in', () => {
  reportCards(null, 0, true);
  nextFrame();
  nextFrame();
  expect(call).not.toHaveBeenCalled();
  nextFrame();
  expect(call).toHaveBeenCalledTimes(1);
  expect(call).toHaveBeenLastCalledWith('cardRects', { rects: [], blur: 0, dark: true });

  reportCards(null, 0, false);
  nextFrame();
  expect(call).toHaveBeenCalledTimes(2);
  expect(call).toHaveBeenLastCalledWith('cardRects', { rects: [], blur: 0, dark: false });
});
