// Dashboards in their portable forms: a template made of a dashboard, the figures an export must
// keep, and an imported file bound to the user's projects. A dashboard file names its projects by
// slot ("stripe:1") and, like a template, keeps its figures as specs, so both bind the same way.
import { projectById, projectChoiceLabel, projectLabel, providerOfProject } from '../../catalog';
import {
  bindWidget,
  comparesProjects,
  dimensionChoices,
  kindChoices,
  specOf,
  takesData,
  widgetFigures,
  widgetProjects,
  type EditedWidget,
} from '../../editor/binding';
import { charCount, MAX_MEMBER_CHARS } from '../../editor/validate';
import { answeredShapes, wholeAccountLacks, type Shape } from '../../projectFigures';
import type { Dashboard, QueryResult, StateDocument } from '../../types';
import { newId, slotSuits, templateSlots, type Answers, type Bindable, type Binding, type SlotNeed } from '../onboarding/binding';
import type { Template } from '../onboarding/templates';

const DEFAULT_SLOT = 'any:1';

// The user's tracked projects that a slot can name: those whose provider the state describes.
export function bindables(doc: StateDocument): Bindable[] {
  const out: Bindable[] = [];
  for (const p of doc.projects) {
    if (!p.enabled) continue;
    const providerId = doc.sources.find((s) => s.id === p.sourceId)?.provider;
    const provider = doc.providers.find((x) => x !== null && x.id === providerId);
    if (provider) out.push({ projectId: p.id, name: p.name, provider, externalId: p.externalId });
  }
  return out;
}

// A bindable project as a choice in a menu, told apart from a project of the same name of another
// source of its provider.
export function bindableLabel(doc: StateDocument, p: Bindable): string {
  const project = projectById(doc, p.projectId);
  return project ? projectChoiceLabel(doc, project) : projectLabel(p.name, p.provider.name);
}

export function slotChoices(slot: string, projects: readonly Bindable[]): Bindable[] {
  return projects.filter((p) => slotSuits(slot, p.provider.id));
}

// Every data widget with its figures written out as specs, so an export of it can be bound again.
export function withSpecs(d: Dashboard): Dashboard {
  return {
    ...d,
    widgets: d.widgets.map((w: EditedWidget) => {
      if (!takesData(w.type) || !Array.isArray(w.queries) || w.queries.length === 0) return w;
      return { ...w, specs: widgetFigures(w).map(specOf) };
    }),
  };
}

// A widget with the service's ids of its projects beside them, which the export keeps beside the
// slots it names them by; a project no longer tracked leaves an empty id.
function withRefs(w: EditedWidget, doc: StateDocument): EditedWidget {
  const { projectRef: _r, projectRefs: _rs, ...rest } = w;
  const ref = (id: unknown) => (typeof id === 'string' ? (projectById(doc, id)?.externalId ?? '') : '');
  if (Array.isArray(w.projects)) return { ...rest, projectRefs: w.projects.map(ref) };
  const one = ref(w.projectId);
  return one !== '' && charCount(one) <= MAX_MEMBER_CHARS ? { ...rest, projectRef: one } : rest;
}

// The dashboard as the export file should hold it: every figure written out as specs, and every
// project named by the service's id beside the slot the export gives it.
export function forExport(d: Dashboard, doc: StateDocument): Dashboard {
  const specced = withSpecs(d);
  return { ...specced, widgets: specced.widgets.map((w) => (takesData(w.type) ? withRefs(w, doc) : w)) };
}

// Whether the saved dashboard must be saved again before its export holds all that.
export function differsForExport(d: Dashboard, doc: StateDocument): boolean {
  return JSON.stringify(forExport(d, doc)) !== JSON.stringify(d);
}

// What the slots of a dashboard file or template ask of the projects they get: the figures of
// their widgets, and the project each was exported from when the file says.
export function slotNeeds(d: Pick<Dashboard, 'widgets'>): Record<string, SlotNeed> {
  const needs = new Map<string, SlotNeed>();
  for (const w of d.widgets as EditedWidget[]) {
    if (!takesData(w.type)) continue;
    const shapes: Shape[] = widgetFigures(w).map((f) => ({ metric: f.metric, kind: f.kind, dimension: f.dimension ?? undefined }));
    const refs: unknown[] = Array.isArray(w.slots) ? (Array.isArray(w.projectRefs) ? w.projectRefs : []) : [w.projectRef];
    widgetSlots(w).forEach((slot, i) => {
      const need = needs.get(slot) ?? { shapes: [] };
      needs.set(slot, need);
      for (const s of shapes) {
        if (!need.shapes.some((x) => x.metric === s.metric && x.kind === s.kind && x.dimension === s.dimension)) need.shapes.push(s);
      }
      const ref = refs[i];
      if (need.from === undefined && typeof ref === 'string' && ref !== '') need.from = ref;
    });
  }
  return Object.fromEntries(needs);
}

// Whether a project answers a figure, as far as its provider's projects and the results held tell.
export function answersIn(results: Iterable<readonly [string, QueryResult]>): Answers {
  const held = answeredShapes(results);
  return (p, shape) => (wholeAccountLacks(p.provider.id, p.externalId, shape.metric) ? false : held(p.projectId, shape));
}

// A template of a dashboard: the same layout and figures, its projects named by slot
// ("<provider>:<n>", numbered in order of first appearance), and no queries.
export function templateOf(d: Dashboard, doc: StateDocument, name: string): Dashboard {
  const slots = new Map<string, string>();
  const slotOf = (id: string) => {
    let s = slots.get(id);
    if (!s) {
      const project = projectById(doc, id);
      const provider = project && doc.sources.find((x) => x.id === project.sourceId)?.provider;
      s = `${provider || 'any'}:${slots.size + 1}`;
      slots.set(id, s);
    }
    return s;
  };
  const widgets = d.widgets.map((w: EditedWidget) => {
    const figures = takesData(w.type) ? widgetFigures(w) : [];
    const projects = widgetProjects(w);
    const { queries: _q, projectId: _p, projects: _ps, slot: _s, slots: _ss, specs: _sp, projectRef: _r, projectRefs: _rs, ...rest } = w;
    const out: EditedWidget = { ...rest };
    if (figures.length > 0) out.specs = figures.map(specOf);
    if (comparesProjects(w)) out.slots = projects.map(slotOf);
    else if (takesData(w.type) && projects[0] !== undefined) out.slot = slotOf(projects[0]);
    return out;
  });
  const t: Dashboard = { id: newId('tpl'), name, widgets };
  if (typeof d.theme === 'string') t.theme = d.theme;
  return t;
}

// The slots a widget names; a data widget that names none shows the first project, as a template's
// does.
function widgetSlots(w: EditedWidget): string[] {
  if (Array.isArray(w.slots)) return w.slots.filter((s): s is string => typeof s === 'string');
  if (typeof w.slot === 'string') return [w.slot];
  return takesData(w.type) && widgetFigures(w).length > 0 ? [DEFAULT_SLOT] : [];
}

// The slots of a dashboard file or template, in the order its widgets first name them.
export function slotsOf(d: Pick<Dashboard, 'widgets'>): string[] {
  return templateSlots({ widgets: d.widgets as Template['widgets'] });
}

// Every widget given the projects chosen for its slots. A figure the project's provider does not
// offer is left out rather than asked for; a widget left without a project or a figure stays in
// its place, asking for nothing but still naming what it was meant to show, for the user to
// finish in the editor.
export function bindSlots(d: Dashboard, binding: Binding, doc: StateDocument): Dashboard {
  const widgets = d.widgets.map((w: EditedWidget) => {
    const compare = Array.isArray(w.slots);
    const projects = [...new Set(widgetSlots(w).map((s) => binding[s] ?? ''))].filter((id) => id !== '' && projectById(doc, id));
    if (!takesData(w.type)) {
      const { slot: _s, slots: _ss, specs: _sp, queries: _q, projectId: _p, projects: _ps, projectRef: _r, projectRefs: _rs, ...rest } = w;
      return rest;
    }
    const provider = providerOfProject(doc, projectById(doc, projects[0]));
    const figures = widgetFigures(w);
    const offered = figures.filter(
      (f) => kindChoices(provider, w.type, f.metric).includes(f.kind) && (f.kind !== 'list' || dimensionChoices(provider, f.metric).some((x) => x.id === f.dimension)),
    );
    if (!provider) return bindWidget(w, projects, figures, compare);
    if (offered.length > 0 || figures.length === 0) return bindWidget(w, projects, offered, compare);
    return { ...bindWidget(w, projects, [], compare), specs: figures.map(specOf) };
  });
  return { ...d, widgets };
}

// A new, unsaved dashboard from one of the user's templates, every widget where the template has it.
export function fromUserTemplate(t: Template, binding: Binding, doc: StateDocument, name: string): Dashboard {
  const bound = bindSlots({ id: t.id, name, widgets: t.widgets as Dashboard['widgets'] }, binding, doc);
  const d: Dashboard & { template: string } = {
    id: newId('dash'),
    name,
    template: t.id,
    widgets: bound.widgets.map((w) => ({ ...w, id: newId('w') })),
  };
  if (t.theme) d.theme = t.theme;
  return d;
}

// A name no dashboard has yet: the file's own, or with the first free number after it, so an
// imported copy is never confused with the dashboard it came from.
export function freeName(name: string, taken: readonly string[]): string {
  const fold = (t: string) => t.trim().toLocaleLowerCase();
  const used = new Set(taken.map(fold));
  if (!used.has(fold(name))) return name;
  const stem = name.trim().replace(/\s+\d+$/, '');
  for (let n = 2; ; n += 1) {
    const candidate = `${stem} ${n}`;
    if (!used.has(fold(candidate))) return candidate;
  }
}
