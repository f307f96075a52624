// Wiping everything takes two deliberate steps: the warning with its acknowledgement in the page,
// then the native confirmation dialog.
import { useState } from 'preact/hooks';
import { call } from '../../bridge';
import { Button, ErrorText, useRequest } from './controls';

export function DeleteAllData() {
  const [open, setOpen] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const wipe = useRequest();

  const confirmAndDelete = async () => {
    if (!window.confirm('Delete all Morvilane data now? This cannot be undone.')) return;
    const done = await wipe.run(() => call('deleteAllData', {}));
    if (done !== undefined) {
      setOpen(false);
      setUnderstood(false);
    }
  };

  if (!open) {
    return (
      <div class="ui-row">
        <Button kind="danger" onClick={() => setOpen(true)}>
          Delete all data{'\u2026'}
        </Button>
      </div>
    );
  }
  return (
    <div class="danger" role="group" aria-label="Delete all data">
      <p class="danger__text">
        This removes every connected source and its keys from the keyring, all dashboards, templates, pictures and cached
        figures, and puts every setting back to its default. Morvilane then starts over as on its first day.
      </p>
      <label class="danger__ack">
        <input type="checkbox" checked={understood} onChange={(e) => setUnderstood((e.currentTarget as HTMLInputElement).checked)} />
        I understand that this cannot be undone.
      </label>
      <ErrorText error={wipe.error} />
      <div class="ui-row">
        <Button onClick={() => setOpen(false)} disabled={wipe.busy}>
          Keep my data
        </Button>
        <Button kind="danger" class="ui-btn--primary" disabled={!understood} busy={wipe.busy} onClick={() => void confirmAndDelete()}>
          Delete everything
        </Button>
      </div>
    </div>
  );
}
