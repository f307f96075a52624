// One choice per slot of a template or a dashboard file: which of the user's projects it shows.
import type { ProviderInfo, StateDocument } from '../../types';
import type { Bindable, Binding } from '../onboarding/binding';
import { bindableLabel, slotChoices } from './portable';

const FAMILY_NAMES: Record<string, string> = {
  web: 'Website',
  search: 'Search',
  revenue: 'Revenue',
  ai: 'AI tool',
};

export function slotLabel(slot: string, providers: readonly (ProviderInfo | null)[]): string {
  const [part = '', n = ''] = slot.split(':');
  if (part === 'any') return `Project ${n}`;
  const name = providers.find((p) => p?.id === part)?.name ?? FAMILY_NAMES[part] ?? part;
  return `${name} project ${n}`;
}

export interface SlotPickerProps {
  slots: readonly string[];
  projects: readonly Bindable[];
  doc: StateDocument;
  binding: Binding;
  onChange: (binding: Binding) => void;
}

export function SlotPicker({ slots, projects, doc, binding, onChange }: SlotPickerProps) {
  if (slots.length === 0) return null;
  return (
    <fieldset class="slots">
      <legend>Projects to show</legend>
      {slots.map((slot) => {
        const choices = slotChoices(slot, projects);
        const label = slotLabel(slot, doc.providers);
        return (
          <label class="ui-field ui-field--row" key={slot}>
            <span class="ui-field__label">{label}</span>
            {choices.length === 0 ? (
              <span class="muted">No connected project fits; its widgets stay empty.</span>
            ) : (
              <select
                value={binding[slot] ?? ''}
                onChange={(e) => onChange({ ...binding, [slot]: e.currentTarget.value || null })}
              >
                <option value="">None</option>
                {choices.map((p) => (
                  <option key={p.projectId} value={p.projectId}>
                    {bindableLabel(doc, p)}
                  </option>
                ))}
              </select>
            )}
          </label>
        );
      })}
    </fieldset>
  );
}
