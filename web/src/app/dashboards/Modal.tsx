// A modal dialog: the rest of the window is inert while it is open, focus starts inside it and
// Escape closes it. The submit button of its form runs `onSubmit`.
import type { ComponentChildren } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';

export interface ModalProps {
  title: string;
  onClose: () => void;
  onSubmit?: () => void;
  children: ComponentChildren;
  // The buttons at the foot, inside the form.
  actions: ComponentChildren;
  wide?: boolean;
}

export function Modal({ title, onClose, onSubmit, children, actions, wide }: ModalProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal();
    return () => dialog?.close();
  }, []);
  return (
    <dialog
      ref={ref}
      class={`modal${wide ? ' modal--wide' : ''}`}
      aria-labelledby={titleId}
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      <form
        class="modal__form"
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit?.();
        }}
      >
        <h2 class="modal__title" id={titleId}>
          {title}
        </h2>
        <div class="modal__body">{children}</div>
        <div class="modal__actions">{actions}</div>
      </form>
    </dialog>
  );
}
