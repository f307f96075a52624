// The selected widget's settings: its title, what it shows, and the options of its type.
import { useState } from 'preact/hooks';
import { isFiniteNumber } from '../format';
import type { StateDocument, Widget } from '../types';
import { takesData, type EditedWidget } from './binding';
import { DraftText } from './DraftText';
import { removeWidget, updateWidget } from './draft';
import { FigureFields } from './FigureFields';
import { TYPE_HINTS, TYPE_LABELS } from './widgets';

const DECORATIONS: { id: NonNullable<Widget['decoration']>; name: string }[] = [
  { id: 'glow', name: 'Glow' },
  { id: 'grid', name: 'Grid' },
  { id: 'dots', name: 'Dots' },
];

// Sets a member, or removes it for an empty value, so the saved file carries no empty members.
function withMember<K extends keyof Widget>(w: Widget, key: K, value: Widget[K] | undefined): Widget {
  const out = { ...w };
  if (value === undefined || value === '') delete out[key];
  else out[key] = value;
  return out;
}

function zoneKnown(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

const ZONES: readonly string[] = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('timeZone') : [];

function ClockFields({ widget }: { widget: Widget }) {
  const id = widget.id ?? '';
  const [zone, setZone] = useState(widget.timeZone ?? '');
  const bad = zone.trim() !== '' && !zoneKnown(zone.trim());
  return (
    <>
      <label class="ui-field">
        <span class="ui-field__label">Time zone</span>
        <input
          value={zone}
          list="editor-zones"
          placeholder="This computer's zone"
          maxLength={64}
          aria-invalid={bad}
          onInput={(e) => {
            const v = e.currentTarget.value;
            setZone(v);
            if (v.trim() === '' || zoneKnown(v.trim())) updateWidget(id, (w) => withMember(w, 'timeZone', v.trim()), 'zone');
          }}
        />
        <datalist id="editor-zones">
          {ZONES.map((z) => (
            <option key={z} value={z} />
          ))}
        </datalist>
        {bad && <span class="ui-field__error">That time zone is not known, for example Europe/Paris.</span>}
      </label>
      <label class="ui-field">
        <span class="ui-field__label">Caption</span>
        <DraftText
          value={widget.label ?? ''}
          maxLength={60}
          placeholder="Office"
          onCommit={(text) => updateWidget(id, (w) => withMember(w, 'label', text), 'label')}
        />
      </label>
    </>
  );
}

function ArtFields({ widget, pickImage }: { widget: Widget; pickImage: () => Promise<string | null> }) {
  const id = widget.id ?? '';
  const image = typeof widget.image === 'string' ? widget.image : '';
  return (
    <>
      <div class="ui-field">
        <span class="ui-field__label">Picture</span>
        <div class="ui-row">
          <button
            type="button"
            class="ui-btn"
            onClick={async () => {
              const name = await pickImage();
              if (name) updateWidget(id, (w) => withMember(w, 'image', name));
            }}
          >
            {image ? 'Choose another\u2026' : 'Choose a picture\u2026'}
          </button>
          {image && (
            <button type="button" class="ui-btn ui-btn--quiet" onClick={() => updateWidget(id, (w) => withMember(w, 'image', undefined))}>
              Remove
            </button>
          )}
        </div>
      </div>
      {!image && (
        <label class="ui-field">
          <span class="ui-field__label">Pattern</span>
          <select value={widget.decoration ?? 'glow'} onChange={(e) => updateWidget(id, (w) => withMember(w, 'decoration', e.currentTarget.value as Widget['decoration']))}>
            {DECORATIONS.map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        </label>
      )}
    </>
  );
}

function NumberField(props: { label: string; value: number | undefined; min: number; max?: number; placeholder: string; problem: string; onChange: (v: number | undefined) => void }) {
  const [text, setText] = useState(props.value === undefined ? '' : String(props.value));
  const parsed = text.trim() === '' ? undefined : Number(text);
  const bad = parsed !== undefined && (!Number.isFinite(parsed) || parsed < props.min || (props.max !== undefined && parsed > props.max));
  return (
    <label class="ui-field">
      <span class="ui-field__label">{props.label}</span>
      <input
        type="number"
        inputMode="decimal"
        value={text}
        min={props.min}
        max={props.max}
        step="any"
        placeholder={props.placeholder}
        aria-invalid={bad}
        onInput={(e) => {
          const v = e.currentTarget.value;
          setText(v);
          const n = v.trim() === '' ? undefined : Number(v);
          if (n === undefined || (Number.isFinite(n) && n >= props.min && (props.max === undefined || n <= props.max))) props.onChange(n);
        }}
      />
      {bad && <span class="ui-field__error">{props.problem}</span>}
    </label>
  );
}

export interface InspectorProps {
  widget: EditedWidget | undefined;
  doc: StateDocument;
  pickImage: () => Promise<string | null>;
}

export function Inspector({ widget, doc, pickImage }: InspectorProps) {
  if (!widget) {
    return (
      <aside class="inspector" aria-label="Widget settings">
        <p class="muted">Select a widget to choose what it shows, or add one from the bar above.</p>
        <p class="muted">Drag a widget to move it and its corner to resize it. With the keyboard, the arrow keys move the selected widget and Shift with an arrow key resizes it.</p>
      </aside>
    );
  }
  const id = widget.id ?? '';
  const type = widget.type;
  return (
    <aside class="inspector" aria-label="Widget settings" key={id}>
      <h3 class="inspector__title">{TYPE_LABELS[type]}</h3>
      <p class="muted inspector__hint">{TYPE_HINTS[type]}</p>
      <label class="ui-field">
        <span class="ui-field__label">Title</span>
        <DraftText
          value={widget.title ?? ''}
          maxLength={80}
          placeholder={takesData(type) ? 'The metric\u2019s name' : 'None'}
          onCommit={(text) => updateWidget(id, (w) => withMember(w, 'title', text), 'title')}
        />
      </label>
      {takesData(type) && <FigureFields widget={widget} doc={doc} />}
      {type === 'goal' && (
        <NumberField
          label="Target"
          value={isFiniteNumber(widget.target) ? widget.target : undefined}
          min={0.000001}
          placeholder="20000"
          problem="The target is a number above zero."
          onChange={(v) => updateWidget(id, (w) => withMember(w, 'target', v), 'target')}
        />
      )}
      {(type === 'list' || type === 'table') && (
        <NumberField
          label="Rows at most"
          value={isFiniteNumber(widget.limit) ? widget.limit : undefined}
          min={1}
          max={50}
          placeholder="As many as fit"
          problem="Between 1 and 50 rows."
          onChange={(v) => updateWidget(id, (w) => withMember(w, 'limit', v === undefined ? undefined : Math.floor(v)), 'limit')}
        />
      )}
      {type === 'note' && (
        <label class="ui-field">
          <span class="ui-field__label">Text</span>
          <DraftText
            rows={6}
            maxLength={2000}
            value={widget.text ?? ''}
            onCommit={(text) => updateWidget(id, (w) => ({ ...w, text }), 'text')}
          />
        </label>
      )}
      {type === 'clock' && <ClockFields widget={widget} />}
      {type === 'art' && <ArtFields widget={widget} pickImage={pickImage} />}
      <p class="muted inspector__place">
        Column {widget.x + 1}, row {widget.y + 1} {'\u00b7'} {widget.w} {'\u00d7'} {widget.h}
      </p>
      <button type="button" class="ui-btn ui-btn--danger" onClick={() => removeWidget(id)}>
        Remove widget
      </button>
    </aside>
  );
}
