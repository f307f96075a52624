// The state document after a change this page made, as the native side will have it. Saving a
// dashboard sends no "state" back to the page that saved it, and the other changes arrive with the
// next push; until then the page shows what it asked for.
import type { Dashboard, StateDocument } from '../../types';

function nameOf(d: Dashboard): string {
  return typeof d.name === 'string' ? d.name : '';
}

// By name, case-insensitively in the user's language; equal names keep their order.
export function sortDashboards(list: readonly Dashboard[], locale?: string): Dashboard[] {
  const collator = new Intl.Collator(locale, { sensitivity: 'accent' });
  return [...list].sort((a, b) => collator.compare(nameOf(a), nameOf(b)));
}

function hasDashboard(doc: StateDocument, id: string): boolean {
  return doc.dashboards.some((d) => d.id === id);
}

// A saved dashboard replaces the one of its id; the first one saved while no valid default exists
// becomes the default.
export function withSaved(doc: StateDocument, d: Dashboard, locale?: string): StateDocument {
  const others = doc.dashboards.filter((x) => x.id !== d.id);
  const next = { ...doc, dashboards: sortDashboards([...others, d], locale) };
  const def = doc.settings.defaultDashboard;
  if (!def || !hasDashboard(doc, def)) next.settings = { ...doc.settings, defaultDashboard: d.id };
  return next;
}

// Deleting makes the remaining dashboard whose id sorts first the default (when the deleted one was
// it) and sends the screens that showed it back to the default.
export function withoutDashboard(doc: StateDocument, id: string): StateDocument {
  const dashboards = doc.dashboards.filter((d) => d.id !== id);
  let defaultDashboard = doc.settings.defaultDashboard;
  if (defaultDashboard === id) {
    const ids = dashboards.map((d) => d.id).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    defaultDashboard = ids[0] ?? '';
  }
  const displays = Object.fromEntries(Object.entries(doc.settings.displays ?? {}).filter(([, v]) => v !== id));
  return { ...doc, dashboards, settings: { ...doc.settings, defaultDashboard, displays } };
}

// A screen's dashboard: an id, "off", or empty text for the default.
export function withAssignment(doc: StateDocument, display: string, dashboard: string): StateDocument {
  const displays = { ...(doc.settings.displays ?? {}) };
  if (dashboard) displays[display] = dashboard;
  else delete displays[display];
  return { ...doc, settings: { ...doc.settings, displays } };
}

export function withDefault(doc: StateDocument, id: string): StateDocument {
  return hasDashboard(doc, id) ? { ...doc, settings: { ...doc.settings, defaultDashboard: id } } : doc;
}

function templateId(t: unknown): unknown {
  return t !== null && typeof t === 'object' ? (t as { id?: unknown }).id : undefined;
}

// Templates are listed by file name, which is their id, in plain text order.
export function withTemplate(doc: StateDocument, t: Dashboard): StateDocument {
  const list = [...doc.userTemplates.filter((x) => templateId(x) !== t.id), t];
  list.sort((a, b) => {
    const x = String(templateId(a));
    const y = String(templateId(b));
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return { ...doc, userTemplates: list };
}

export function withoutTemplate(doc: StateDocument, id: string): StateDocument {
  return { ...doc, userTemplates: doc.userTemplates.filter((x) => templateId(x) !== id) };
}
