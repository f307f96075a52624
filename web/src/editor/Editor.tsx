// The dashboard editor: name, theme and picture above, the widget types to add, the grid with a
// live preview of every widget, and the selected widget's settings beside it.
import { useState } from 'preact/hooks';
import { Modal } from '../app/dashboards/Modal';
import { clampCell, MAX_WIDGETS } from '../grid';
import { BUILT_IN_THEMES, userThemes } from '../theme';
import type { Dashboard, DisplayInfo, StateDocument } from '../types';
import { WIDGET_TYPES } from '../types';
import { Canvas } from './Canvas';
import { DraftText } from './DraftText';
import { canUndo, change, dirty, draft, edit, selectedWidget, session, stopEditing, undo } from './draft';
import { Inspector } from './Inspector';
import { finishLeaving, leaving } from './leaving';
import { placeNew } from './layout';
import { usePreview } from './preview';
import { charCount, dashboardProblem } from './validate';
import { newWidget, TYPE_HINTS, TYPE_LABELS } from './widgets';

export interface EditorProps {
  doc: StateDocument;
  // Resolves to whether the dashboard was saved.
  onSave: (d: Dashboard) => Promise<boolean>;
  onClosed: (savedId: string | null) => void;
  pickImage: () => Promise<string | null>;
}

// The proportions of the main screen's free area, or of a common wide screen.
function aspectOf(doc: StateDocument): number {
  const d = doc.displays.find((x): x is DisplayInfo => x !== null && x.isMain) ?? doc.displays.find((x): x is DisplayInfo => x !== null);
  if (!d) return 16 / 9;
  const w = d.width - Math.max(0, d.safeLeft) - Math.max(0, d.safeRight);
  const h = d.height - Math.max(0, d.safeTop) - Math.max(0, d.safeBottom);
  return w > 0 && h > 0 ? Math.min(3, Math.max(1, w / h)) : 16 / 9;
}

// What keeps the draft from being saved, in the user's terms first and the native side's after.
function problemOf(d: Dashboard): string | null {
  const name = typeof d.name === 'string' ? d.name.trim() : '';
  if (name === '') return 'Give the dashboard a name.';
  if (charCount(name) > 80) return 'Keep the name to 80 characters.';
  return dashboardProblem({ ...d, name });
}

function isField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
}

export function Editor({ doc, onSave, onClosed, pickImage }: EditorProps) {
  const d = draft.value;
  const [message, setMessage] = useState<string | null>(null);
  const [focusId, setFocusId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  usePreview(d?.widgets ?? []);
  if (!d) return null;

  const themes = userThemes(doc.userThemes);
  const image = typeof d.backgroundImage === 'string' ? d.backgroundImage : '';
  const selected = d.widgets.find((w) => w.id === selectedWidget.value);
  const isNew = session.value?.isNew === true;

  const add = (type: (typeof WIDGET_TYPES)[number]) => {
    const current = draft.value;
    if (!current) return;
    const placed = placeNew(current.widgets.map((w) => clampCell(w)), type);
    if ('error' in placed) return setMessage(placed.error);
    const w = newWidget(type, placed.cell, doc);
    change({ ...current, widgets: [...current.widgets, w] });
    selectedWidget.value = w.id ?? null;
    setFocusId(w.id ?? null);
    setMessage(`${TYPE_LABELS[type]} added.`);
  };

  const save = async () => {
    // The draft as it is now: a letter typed since the last render is in it already.
    const current = draft.value;
    if (busy || !current) return;
    const next = { ...current, name: typeof current.name === 'string' ? current.name.trim() : '' };
    const problem = problemOf(next);
    if (problem) return setMessage(problem);
    setBusy(true);
    const saved = await onSave(next);
    setBusy(false);
    if (!saved) return;
    stopEditing();
    onClosed(next.id);
  };

  const undoLast = () => {
    undo();
    setMessage('Undone.');
  };

  const leave = () => {
    stopEditing();
    onClosed(null);
  };

  // The answer "Discard" to the question the Cancel button, closing the window or quitting asked.
  const discard = () => {
    const how = leaving.value;
    leaving.value = null;
    leave();
    if (how) finishLeaving(how);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === 'z' && !isField(e.target)) {
      e.preventDefault();
      undoLast();
    } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
      e.preventDefault();
      void save();
    }
  };

  return (
    <div class="editor" onKeyDown={onKeyDown}>
      <header class="editor__bar">
        <label class="ui-field ui-field--inline editor__name-field">
          <span class="ui-field__label">Name</span>
          <DraftText
            class="editor__name"
            value={typeof d.name === 'string' ? d.name : ''}
            maxLength={80}
            onCommit={(name) => edit((x) => ({ ...x, name }), 'name')}
          />
        </label>
        <label class="ui-field ui-field--inline">
          <span class="ui-field__label">Theme</span>
          <select value={d.theme ?? 'glass'} onChange={(e) => {
            const theme = e.currentTarget.value;
            edit((x) => ({ ...x, theme }));
          }}>
            {BUILT_IN_THEMES.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
            {themes.map((t) => (
              <option key={t.id} value={t.id}>
                {typeof t.name === 'string' && t.name ? t.name : t.id}
              </option>
            ))}
          </select>
        </label>
        <div class="ui-field ui-field--inline">
          <span class="ui-field__label">Background</span>
          <button
            type="button"
            class="ui-btn"
            onClick={async () => {
              const name = await pickImage();
              if (name) edit((x) => ({ ...x, backgroundImage: name }));
            }}
          >
            {image ? 'Change picture\u2026' : 'Choose picture\u2026'}
          </button>
          {image && (
            <button
              type="button"
              class="ui-btn ui-btn--quiet"
              onClick={() => {
                edit(({ backgroundImage: _b, ...rest }) => rest);
              }}
            >
              Use the desktop
            </button>
          )}
        </div>
        <span class="editor__spacer" />
        <button type="button" class="ui-btn" disabled={!canUndo.value} onClick={undoLast} title="Undo (Ctrl+Z)">
          Undo
        </button>
        <button type="button" class="ui-btn" onClick={() => (dirty.value ? (leaving.value = 'cancel') : leave())}>
          Cancel
        </button>
        <button type="button" class="ui-btn ui-btn--primary" disabled={busy} onClick={() => void save()}>
          {isNew ? 'Save dashboard' : 'Save'}
        </button>
      </header>
      <div class="editor__palette" role="group" aria-label="Add a widget">
        <span class="editor__palette-label">Add</span>
        {WIDGET_TYPES.map((type) => (
          <button
            type="button"
            key={type}
            class="ui-btn ui-btn--chip"
            title={TYPE_HINTS[type]}
            disabled={d.widgets.length >= MAX_WIDGETS}
            data-add={type}
            onClick={() => add(type)}
          >
            {TYPE_LABELS[type]}
          </button>
        ))}
        <span class="muted editor__count">
          {d.widgets.length} of {MAX_WIDGETS}
        </span>
      </div>
      <div class="editor__main">
        <Canvas dashboard={d} doc={doc} aspect={aspectOf(doc)} focusId={focusId} onFocused={() => setFocusId(null)} onMessage={setMessage} />
        <Inspector widget={selected} doc={doc} pickImage={pickImage} />
      </div>
      <p class="editor__message" role="status" aria-live="polite">
        {message ?? ''}
      </p>
      {leaving.value && (
        <Modal
          title="Discard your changes?"
          onClose={() => (leaving.value = null)}
          onSubmit={discard}
          actions={
            <>
              <button type="button" class="ui-btn" onClick={() => (leaving.value = null)}>
                Keep editing
              </button>
              <button type="submit" class="ui-btn ui-btn--danger">
                Discard
              </button>
            </>
          }
        >
          <p>{isNew ? 'The new dashboard has not been saved.' : 'The dashboard stays as it was saved.'}</p>
        </Modal>
      )}
    </div>
  );
}
