// Tells the native side once the application window's page has drawn its first real frame: the
// window appears only then, so it never shows its empty ground first.
import { call } from './bridge';

function nextFrame(fn: () => void): void {
  // A window not yet on screen gives its page no frames: by its next turn the page has laid
  // itself out, and paints as soon as it is shown.
  if (document.hidden) setTimeout(fn, 0);
  else requestAnimationFrame(fn);
}

export function reportFirstFrame(): void {
  // The render lands in the next frame; once the one after begins, it has been painted.
  nextFrame(() =>
    nextFrame(() => {
      call('drawn', {}).catch((err: unknown) => {
        console.warn('The first frame could not be reported:', err);
      });
    }),
  );
}
