// The saved dashboards: the list, which screen shows which, the chosen dashboard drawn with live
// figures and what can be done with it; the editor while one is edited.
import { signal } from '@preact/signals';
import { DashboardView } from '../../dashboard/DashboardView';
import { draft, startEditing } from '../../editor/draft';
import { Editor } from '../../editor/Editor';
import { NO_INSETS } from '../../grid';
import { state } from '../../store';
import type { Dashboard, StateDocument } from '../../types';
import {
  deleteDashboard,
  exportDashboard,
  importDashboard,
  makeDefault,
  pickImage,
  saveDashboard,
  saveTemplate,
  selectedDashboard,
  status,
} from '../dashboards/actions';
import { CreateDialog } from '../dashboards/CreateDialog';
import { ImportDialog } from '../dashboards/ImportDialog';
import { Modal } from '../dashboards/Modal';
import { NameDialog } from '../dashboards/NameDialog';
import { templateOf } from '../dashboards/portable';
import { Screens } from '../dashboards/Screens';
// The shared form controls (ui-*) come first, so the page's own rules can refine them.
import '../settings/controls.css';
import '../dashboards/dashboards.css';

type Dialog =
  | { kind: 'create' }
  | { kind: 'import'; file: Dashboard }
  | { kind: 'rename'; dashboard: Dashboard }
  | { kind: 'template'; dashboard: Dashboard }
  | { kind: 'delete'; dashboard: Dashboard };

const dialog = signal<Dialog | null>(null);

// Other pages choose the dashboard shown here, such as onboarding after its first save.
export { selectedDashboard };

export function chosenDashboard(doc: StateDocument, id: string | null): Dashboard | null {
  const list = doc.dashboards;
  return list.find((d) => d.id === id) ?? list.find((d) => d.id === doc.settings.defaultDashboard) ?? list[0] ?? null;
}

function nameOf(d: Dashboard): string {
  return typeof d.name === 'string' && d.name ? d.name : 'Untitled';
}

async function startImport(): Promise<void> {
  const file = await importDashboard();
  if (file) dialog.value = { kind: 'import', file };
}

function Dialogs({ doc }: { doc: StateDocument }) {
  const current = dialog.value;
  const close = () => (dialog.value = null);
  if (!current) return null;
  switch (current.kind) {
    case 'create':
      return <CreateDialog doc={doc} onClose={close} />;
    case 'import':
      return <ImportDialog doc={doc} file={current.file} onClose={close} />;
    case 'rename':
      return (
        <NameDialog
          title="Rename the dashboard"
          initial={current.dashboard.name}
          submitLabel="Rename"
          onClose={close}
          onSubmit={(name) => saveDashboard({ ...current.dashboard, name })}
        />
      );
    case 'template':
      return (
        <NameDialog
          title="Save as a template"
          initial={current.dashboard.name}
          submitLabel="Save template"
          onClose={close}
          onSubmit={(name) => saveTemplate(templateOf(current.dashboard, doc, name))}
        >
          <p class="muted">The template keeps the layout and what each widget shows; you choose the projects each time you use it.</p>
        </NameDialog>
      );
    case 'delete':
      return (
        <Modal
          title={`Delete \u201c${nameOf(current.dashboard)}\u201d?`}
          onClose={close}
          onSubmit={() => {
            close();
            void deleteDashboard(current.dashboard.id);
          }}
          actions={
            <>
              <button type="button" class="ui-btn" onClick={close}>
                Keep it
              </button>
              <button type="submit" class="ui-btn ui-btn--danger">
                Delete
              </button>
            </>
          }
        >
          <p>Its layout is removed for good. Screens that show it switch to the default dashboard.</p>
        </Modal>
      );
  }
}

function Actions({ d, isDefault }: { d: Dashboard; isDefault: boolean }) {
  return (
    <div class="dash-head__actions">
      <button type="button" class="ui-btn ui-btn--primary" onClick={() => startEditing(d, false)}>
        Edit
      </button>
      <button type="button" class="ui-btn" onClick={() => (dialog.value = { kind: 'rename', dashboard: d })}>
        Rename
      </button>
      <button type="button" class="ui-btn" disabled={isDefault} onClick={() => void makeDefault(d.id)}>
        Make default
      </button>
      <button type="button" class="ui-btn" onClick={() => void exportDashboard(d)}>
        Export{'\u2026'}
      </button>
      <button type="button" class="ui-btn" onClick={() => (dialog.value = { kind: 'template', dashboard: d })}>
        Save as template{'\u2026'}
      </button>
      <button type="button" class="ui-btn ui-btn--danger" onClick={() => (dialog.value = { kind: 'delete', dashboard: d })}>
        Delete{'\u2026'}
      </button>
    </div>
  );
}

export function DashboardsPage() {
  const doc = state.value;
  if (!doc) return null;
  if (draft.value) {
    return <Editor doc={doc} onSave={saveDashboard} pickImage={pickImage} onClosed={(id) => id && (selectedDashboard.value = id)} />;
  }
  const current = chosenDashboard(doc, selectedDashboard.value);
  const isDefault = current?.id === doc.settings.defaultDashboard;
  return (
    <div class="dashboards">
      <aside class="dashboards__list">
        <h2 class="section-title">Dashboards</h2>
        {doc.dashboards.length === 0 ? (
          <p class="muted">No dashboards yet.</p>
        ) : (
          <ul>
            {doc.dashboards.map((d) => (
              <li key={d.id}>
                <button
                  type="button"
                  class={`dashboards__item${d.id === current?.id ? ' dashboards__item--on' : ''}`}
                  aria-current={d.id === current?.id ? 'true' : undefined}
                  onClick={() => {
                    selectedDashboard.value = d.id;
                    status.value = null;
                  }}
                >
                  <span class="dashboards__name">{nameOf(d)}</span>
                  {d.id === doc.settings.defaultDashboard && <span class="tag">Default</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
        <div class="dashboards__tools">
          <button type="button" class="ui-btn ui-btn--primary" onClick={() => (dialog.value = { kind: 'create' })}>
            New dashboard
          </button>
          <button type="button" class="ui-btn" onClick={() => void startImport()}>
            Import{'\u2026'}
          </button>
        </div>
        <Screens doc={doc} />
      </aside>
      <section class="dashboards__main">
        {current ? (
          <>
            <header class="dash-head">
              <h2 class="dash-head__name">{nameOf(current)}</h2>
              {isDefault && <span class="tag">Default</span>}
              <Actions d={current} isDefault={isDefault} />
            </header>
            <p class="dash-head__status" role="status">
              {status.value ?? ''}
            </p>
            <div class="dashboards__view">
              <DashboardView dashboard={current} insets={NO_INSETS} />
            </div>
          </>
        ) : (
          <div class="empty">
            <p>Make a dashboard to see your numbers here.</p>
            <button type="button" class="ui-btn ui-btn--primary" onClick={() => (dialog.value = { kind: 'create' })}>
              New dashboard
            </button>
          </div>
        )}
      </section>
      <Dialogs doc={doc} />
    </div>
  );
}
