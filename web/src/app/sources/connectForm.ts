// The connect form of a provider, built from the fields its description declares, and the check
// made before anything is sent: the values are trimmed (a pasted key often carries a line break),
// a required field left empty is named, and an empty optional field is left out.
import type { ConnectField, ProviderInfo } from '../../types';

export interface FormCheck {
  // What goes to the native side, keyed by field id.
  values: Record<string, string>;
  // Per field id, why the field cannot be sent as it is.
  errors: Record<string, string>;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

// The usable fields of a description, in its order. A field without an id cannot be sent, and the
// first of two fields with the same id is the one the form shows.
export function formFields(provider: Pick<ProviderInfo, 'fields'> | null | undefined): ConnectField[] {
  const raw: unknown = provider?.fields;
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const out: ConnectField[] = [];
  for (const item of raw) {
    if (item === null || typeof item !== 'object') continue;
    const f = item as Record<string, unknown>;
    const id = text(f.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    out.push({
      id,
      label: text(f.label) || id,
      placeholder: text(f.placeholder),
      secret: f.secret === true,
      optional: f.optional === true,
    });
  }
  return out;
}

export function checkForm(fields: readonly ConnectField[], entered: Readonly<Record<string, string>>): FormCheck {
  const values: Record<string, string> = {};
  const errors: Record<string, string> = {};
  for (const f of fields) {
    const v = text(entered[f.id]).trim();
    if (v) values[f.id] = v;
    else if (!f.optional) errors[f.id] = `${f.label} is needed.`;
  }
  return { values, errors };
}
