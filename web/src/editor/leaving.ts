// Leaving the editor while its edits are not saved. The native side hears whether there are any,
// and before the window closes or the program quits it asks through "confirmClose"; the editor
// then asks its user what its Cancel button asks, and nothing typed goes without that answer.
import { effect, signal } from '@preact/signals';
import { call, onEvent } from '../bridge';
import { page } from '../store';
import { dirty } from './draft';

export type Leaving = 'cancel' | 'close' | 'quit';

// Where the open "Discard your changes?" question leads; none while it is not being asked.
export const leaving = signal<Leaving | null>(null);

// Once the user chose to discard the edits: the window closes or the program quits, as was asked.
export function finishLeaving(how: Leaving): void {
  if (how === 'close') void call('closeWindow', { discard: true }).catch(() => undefined);
  if (how === 'quit') void call('quit', { discard: true }).catch(() => undefined);
}

export function followUnsavedEdits(): void {
  let told = false;
  effect(() => {
    const unsaved = dirty.value;
    if (unsaved === told) return;
    told = unsaved;
    void call('unsavedEdits', { unsaved }).catch(() => undefined);
  });
  onEvent('confirmClose', (ask) => {
    // Heard at once, or the native side takes the page for stuck and asks in a dialog of its own.
    void call('closeQuestionTaken', {}).catch(() => undefined);
    const how: Leaving = ask?.quit === true ? 'quit' : 'close';
    // Saved or discarded since the native side last heard: nothing is left to ask about.
    if (!dirty.value) return finishLeaving(how);
    page.value = 'dashboard';
    leaving.value = how;
  });
}
