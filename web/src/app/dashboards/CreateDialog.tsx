// A new dashboard: its name, blank or from a template (the built-in ones and the user's own), and
// for a template the projects its slots show. It opens in the editor; nothing is saved yet.
import { useMemo, useState } from 'preact/hooks';
import { startEditing } from '../../editor/draft';
import { charCount } from '../../editor/validate';
import { heldResults } from '../../store';
import type { Dashboard, StateDocument } from '../../types';
import { bindTemplate, defaultBinding, newId, templateSlots, type Binding } from '../onboarding/binding';
import { templatesFor, type Template } from '../onboarding/templates';
import { deleteTemplate } from './actions';
import { Modal } from './Modal';
import { NameField } from './NameField';
import { answersIn, bindables, fromUserTemplate, slotNeeds, withSpecs } from './portable';
import { SlotPicker } from './SlotPicker';

const BLANK = '';

export function CreateDialog({ doc, onClose }: { doc: StateDocument; onClose: () => void }) {
  const projects = useMemo(() => bindables(doc), [doc]);
  const templates = templatesFor(
    projects.map((p) => p.provider.id),
    doc.userTemplates,
  );
  const [name, setName] = useState('New dashboard');
  const [chosen, setChosen] = useState<string>(BLANK);
  const [binding, setBinding] = useState<Binding>({});
  const [doomed, setDoomed] = useState<Template | null>(null);
  const template = templates.find((t) => t.id === chosen) ?? null;
  const slots = template ? templateSlots(template) : [];

  const choose = (t: Template | null) => {
    setChosen(t?.id ?? BLANK);
    // A user's template names the very figures its widgets show; a built-in one offers choices.
    setBinding(t ? defaultBinding(templateSlots(t), projects, t.builtIn ? {} : slotNeeds({ widgets: t.widgets as Dashboard['widgets'] }), answersIn(heldResults())) : {});
    if (t && (name === 'New dashboard' || templates.some((x) => x.name === name))) setName(t.name);
  };

  const trimmed = name.trim();
  const nameProblem = trimmed === '' ? 'Give the dashboard a name.' : charCount(trimmed) > 80 ? 'Keep the name to 80 characters.' : null;

  const create = () => {
    if (nameProblem) return;
    let d: Dashboard = { id: newId('dash'), name: trimmed, widgets: [] };
    if (template?.builtIn) {
      d = { ...withSpecs(bindTemplate(template, binding, projects, { name: trimmed }).dashboard), template: template.id } as Dashboard;
    } else if (template) {
      d = withSpecs(fromUserTemplate(template, binding, doc, trimmed));
    }
    startEditing(d, true);
    onClose();
  };

  const option = (t: Template | null) => {
    const id = t?.id ?? BLANK;
    return (
      <li class="choice" key={id}>
        <label class="choice__label">
          <input type="radio" name="template" value={id} checked={chosen === id} onChange={() => choose(t)} />
          <span class="choice__text">
            <span class="choice__name">{t ? t.name : 'Blank'}</span>
            <span class="choice__blurb muted">
              {t ? t.description || (t.builtIn ? '' : 'One of your templates') : 'An empty grid to fill yourself.'}
            </span>
          </span>
        </label>
        {t && !t.builtIn && (
          <button type="button" class="ui-btn ui-btn--quiet" aria-label={`Delete the template ${t.name}`} onClick={() => setDoomed(t)}>
            Delete
          </button>
        )}
      </li>
    );
  };

  return (
    <>
      <Modal
        title="New dashboard"
        wide
        onClose={onClose}
        onSubmit={create}
        actions={
          <>
            <button type="button" class="ui-btn" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" class="ui-btn ui-btn--primary" disabled={nameProblem !== null}>
              Create
            </button>
          </>
        }
      >
        <NameField value={name} problem={nameProblem} onInput={setName} />
        <fieldset class="choices">
          <legend>Start from</legend>
          <ul>
            {option(null)}
            {templates.map(option)}
          </ul>
        </fieldset>
        <SlotPicker slots={slots} projects={projects} doc={doc} binding={binding} onChange={setBinding} />
      </Modal>
      {doomed && (
        <Modal
          title={`Delete the template \u201c${doomed.name}\u201d?`}
          onClose={() => setDoomed(null)}
          onSubmit={() => {
            void deleteTemplate(doomed.id);
            if (chosen === doomed.id) choose(null);
            setDoomed(null);
          }}
          actions={
            <>
              <button type="button" class="ui-btn" onClick={() => setDoomed(null)}>
                Keep it
              </button>
              <button type="submit" class="ui-btn ui-btn--danger">
                Delete
              </button>
            </>
          }
        >
          <p>Dashboards made from it stay as they are.</p>
        </Modal>
      )}
    </>
  );
}
