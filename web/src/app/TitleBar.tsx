// The window's own title area: the page fills the whole window, so it asks the native side to
// drag, zoom and close.
import { call } from '../bridge';
import { act } from './notice';

function windowRequest(op: 'dragWindow' | 'zoomWindow' | 'closeWindow'): void {
  void act(() => call(op));
}

export function TitleBar(props: { title: string }) {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || e.detail > 1) return;
    if ((e.target as Element).closest('button')) return;
    windowRequest('dragWindow');
  };
  const onDoubleClick = (e: MouseEvent) => {
    if ((e.target as Element).closest('button')) return;
    windowRequest('zoomWindow');
  };
  return (
    <header class="titlebar" onMouseDown={onMouseDown} onDblClick={onDoubleClick}>
      <span class="titlebar__title">{props.title}</span>
      <button type="button" class="titlebar__close" aria-label="Close window" onClick={() => windowRequest('closeWindow')}>
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 2 L8 8 M8 2 L2 8" />
        </svg>
      </button>
    </header>
  );
}
