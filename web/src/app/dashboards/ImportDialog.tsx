// The second step of an import: the file names its projects by slot; the user picks one of their
// own projects for each, and the dashboard is saved.
import { useMemo, useState } from 'preact/hooks';
import { charCount } from '../../editor/validate';
import { heldResults } from '../../store';
import type { Dashboard, StateDocument } from '../../types';
import { defaultBinding, type Binding } from '../onboarding/binding';
import { saveDashboard, selectedDashboard, status } from './actions';
import { Modal } from './Modal';
import { NameField } from './NameField';
import { answersIn, bindables, bindSlots, freeName, slotNeeds, slotsOf, withSpecs } from './portable';
import { SlotPicker } from './SlotPicker';

export function ImportDialog({ doc, file, onClose }: { doc: StateDocument; file: Dashboard; onClose: () => void }) {
  const projects = useMemo(() => bindables(doc), [doc]);
  const widgets = Array.isArray(file.widgets) ? file.widgets : [];
  const slots = useMemo(() => slotsOf({ widgets }), [file]);
  const [binding, setBinding] = useState<Binding>(() => defaultBinding(slots, projects, slotNeeds({ widgets }), answersIn(heldResults())));
  const [name, setName] = useState(() =>
    freeName(
      typeof file.name === 'string' && file.name.trim() ? file.name : 'Imported dashboard',
      doc.dashboards.map((d) => d.name),
    ),
  );
  const [busy, setBusy] = useState(false);

  const trimmed = name.trim();
  const nameProblem = trimmed === '' ? 'Give the dashboard a name.' : charCount(trimmed) > 80 ? 'Keep the name to 80 characters.' : null;

  const save = async () => {
    if (nameProblem || busy) return;
    setBusy(true);
    const d = withSpecs(bindSlots({ ...file, name: trimmed, widgets }, binding, doc));
    const saved = await saveDashboard(d);
    setBusy(false);
    if (!saved) return;
    selectedDashboard.value = d.id;
    status.value = `Imported \u201c${d.name}\u201d.`;
    onClose();
  };

  const count = widgets.length;
  return (
    <Modal
      title="Import a dashboard"
      onClose={onClose}
      onSubmit={() => void save()}
      actions={
        <>
          <button type="button" class="ui-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" class="ui-btn ui-btn--primary" disabled={nameProblem !== null || busy}>
            Save dashboard
          </button>
        </>
      }
    >
      <NameField value={name} problem={nameProblem} onInput={setName} />
      <p class="muted">
        {count === 1 ? 'One widget' : `${count} widgets`}
        {slots.length > 0 ? '. Choose which of your projects each part of the file shows.' : '.'}
      </p>
      <SlotPicker slots={slots} projects={projects} doc={doc} binding={binding} onChange={setBinding} />
    </Modal>
  );
}
