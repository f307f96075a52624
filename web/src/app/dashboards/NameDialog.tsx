// Asks for a name: renaming a dashboard, naming a template.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { charCount } from '../../editor/validate';
import { Modal } from './Modal';
import { NameField } from './NameField';

export interface NameDialogProps {
  title: string;
  initial: string;
  submitLabel: string;
  // Resolves to whether the dialog may close.
  onSubmit: (name: string) => Promise<boolean>;
  onClose: () => void;
  children?: ComponentChildren;
}

export function NameDialog({ title, initial, submitLabel, onSubmit, onClose, children }: NameDialogProps) {
  const [name, setName] = useState(initial);
  const [busy, setBusy] = useState(false);
  const trimmed = name.trim();
  const problem = trimmed === '' ? 'A name is needed.' : charCount(trimmed) > 80 ? 'Keep the name to 80 characters.' : null;
  const submit = async () => {
    if (problem || busy) return;
    setBusy(true);
    const done = await onSubmit(trimmed);
    setBusy(false);
    if (done) onClose();
  };
  return (
    <Modal
      title={title}
      onClose={onClose}
      onSubmit={() => void submit()}
      actions={
        <>
          <button type="button" class="ui-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" class="ui-btn ui-btn--primary" disabled={problem !== null || busy}>
            {submitLabel}
          </button>
        </>
      }
    >
      <NameField value={name} problem={problem} onInput={setName} />
      {children}
    </Modal>
  );
}
