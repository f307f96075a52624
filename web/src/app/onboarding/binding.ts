// Binding a template: each slot gets one of the user's projects, each spec the first of its
// candidate metrics that the project's provider answers in that kind. The result is a dashboard
// ready for "saveDashboard".
import { COLS, ROWS, clampCell, collision, freeSpot, type Cell } from '../../grid';
import { rangeLabel } from '../../query';
import { breakdownTitle } from '../../titles';
import type { Shape } from '../../projectFigures';
import type { Dashboard, ProviderInfo, Query, Widget } from '../../types';
import { FAMILIES, type QuerySpec, type Template, type TemplateWidget } from './templates';

// A project the user can bind, with the provider of its source.
export interface Bindable {
  projectId: string;
  name: string;
  provider: ProviderInfo;
  // The service's own id of the project, by which a dashboard file names the project a slot was
  // exported from.
  externalId?: string;
}

// What the widgets of a slot ask of the project it gets: the figures they show, and the service's
// id of the project the slot was exported from when the file names it.
export interface SlotNeed {
  shapes: Shape[];
  from?: string;
}

// Whether a project answers a figure: true when known to, false when known not to, undefined when
// nothing tells.
export type Answers = (project: Bindable, shape: Shape) => boolean | undefined;

// Slot name to project id; null leaves the slot empty.
export type Binding = Record<string, string | null>;

const DEFAULT_SLOT = 'any:1';

// The slot of a widget that shows one project; a data widget without one takes the first slot.
function slotOf(widget: TemplateWidget): string | null {
  if (typeof widget.slot === 'string' && widget.slot) return widget.slot;
  if (Array.isArray(widget.slots)) return null;
  return widget.specs && widget.specs.length > 0 ? DEFAULT_SLOT : null;
}

// The template's slots in the order they first appear.
export function templateSlots(t: Pick<Template, 'widgets'>): string[] {
  const out: string[] = [];
  const add = (s: string) => {
    if (!out.includes(s)) out.push(s);
  };
  for (const widget of t.widgets) {
    const one = slotOf(widget);
    if (one) add(one);
    if (Array.isArray(widget.slots)) widget.slots.forEach(add);
  }
  return out;
}

// Whether a project of `provider` suits a slot: the slot names its provider, its family, or any.
export function slotSuits(slot: string, provider: string): boolean {
  const part = slot.split(':')[0] ?? '';
  return part === 'any' || part === provider || (FAMILIES[part]?.includes(provider) ?? false);
}

// The first binding. A slot exported from one of the user's projects gets that project back, so a
// file imported into the account it came from binds as it was exported. Every other slot takes a
// project that suits it and answers every figure its widgets show: one not bound yet, known to
// answer them, of the exact provider the slot names, first in the list, in that order of
// preference. A project known to refuse a figure is taken only when none suiting the slot answers
// it; where no project is left free, a slot with figures shares one that answers them.
export function defaultBinding(
  slots: readonly string[],
  projects: readonly Bindable[],
  needs: Readonly<Record<string, SlotNeed>> = {},
  answers: Answers = () => undefined,
): Binding {
  const used = new Set<string>();
  const binding: Binding = {};
  const take = (slot: string, project: Bindable | undefined) => {
    binding[slot] = project?.projectId ?? null;
    if (project) used.add(project.projectId);
  };
  for (const slot of slots) {
    const from = needs[slot]?.from;
    const part = slot.split(':')[0];
    const home = from === undefined ? undefined : projects.find((p) => !used.has(p.projectId) && p.provider.id === part && p.externalId === from);
    if (home) take(slot, home);
  }
  for (const slot of slots) {
    if (slot in binding) continue;
    const part = slot.split(':')[0];
    const shapes = needs[slot]?.shapes ?? [];
    // 0: refuses a figure; 1: nothing known against it; 2: known to answer every figure.
    const fit = (p: Bindable) => {
      const known = shapes.map((shape) => answers(p, shape));
      return known.includes(false) ? 0 : known.length > 0 && known.every((k) => k === true) ? 2 : 1;
    };
    const best = (list: Bindable[]) =>
      list
        .filter((p) => fit(p) > 0)
        .sort((a, b) => fit(b) - fit(a) || Number(b.provider.id === part) - Number(a.provider.id === part))[0];
    const suiting = projects.filter((p) => slotSuits(slot, p.provider.id));
    const free = suiting.filter((p) => !used.has(p.projectId));
    const shared = shapes.length > 0 ? best(suiting.filter((p) => used.has(p.projectId))) : undefined;
    take(slot, best(free) ?? shared ?? free.find((p) => p.provider.id === part) ?? free[0]);
  }
  return binding;
}

type Resolved = Omit<Query, 'projectId'>;

function pickDimension(candidates: readonly string[], provider: ProviderInfo, metric: string): string | null {
  const fitting = provider.dimensions.filter((d) => Array.isArray(d.metrics) && d.metrics.includes(metric));
  for (const c of candidates) {
    const d = c === '*' ? fitting[0] : fitting.find((x) => x.id === c);
    if (d) return d.id;
  }
  return null;
}

// The query a spec gives for a provider, skipping metrics in `taken` (keys "metric|dimension");
// null when none of its candidates fits.
export function resolveSpec(spec: QuerySpec, provider: ProviderInfo, taken: ReadonlySet<string> = new Set()): Resolved | null {
  const range = spec.kind === 'realtime' ? 'today' : spec.range;
  for (const candidate of spec.metrics) {
    // Only a wildcard moves on past metrics already shown; a metric the template names is shown
    // again (the same figure over another range, say).
    const wildcard = candidate === '*';
    const metrics = wildcard ? provider.metrics : provider.metrics.filter((m) => m.id === candidate).slice(0, 1);
    for (const m of metrics) {
      if (spec.kind === 'list') {
        const dimension = pickDimension(spec.dimensions?.length ? spec.dimensions : ['*'], provider, m.id);
        if (dimension === null || (wildcard && taken.has(`${m.id}|${dimension}`))) continue;
        return { metric: m.id, kind: 'list', range, dimension };
      }
      if (!m.kinds.includes(spec.kind) || (wildcard && taken.has(`${m.id}|`))) continue;
      return { metric: m.id, kind: spec.kind, range };
    }
  }
  return null;
}

const ID_CHARS = 'abcdefghijklmnopqrstuvwxyz0123456789';

// An id of the program's form: the prefix, "_" and 10 random characters of a-z and 0-9.
export function newId(prefix: string): string {
  const bytes = new Uint8Array(16);
  let s = '';
  while (s.length < 10) {
    crypto.getRandomValues(bytes);
    // 252 is the largest multiple of 36 below 256: skipping the rest keeps every character equally likely.
    for (const b of bytes) if (b < 252 && s.length < 10) s += ID_CHARS[b % 36];
  }
  return `${prefix}_${s}`;
}

// Widgets placed in flow leave the end of a row empty when something was left out. A row of
// widgets of one height shares the room from its first widget on, unless that would cover a
// neighbour.
export function spreadRows(cells: readonly Cell[]): Cell[] {
  const out = cells.map((c) => ({ ...c }));
  const bands = new Map<string, number[]>();
  out.forEach((c, i) => {
    const key = `${c.y}|${c.h}`;
    bands.set(key, [...(bands.get(key) ?? []), i]);
  });
  for (const members of bands.values()) {
    members.sort((a, b) => out[a]!.x - out[b]!.x);
    const start = out[members[0]!]!.x;
    const used = members.reduce((sum, i) => sum + out[i]!.w, 0);
    if (start + used >= COLS) continue;
    const extra = COLS - start - used;
    let x = start;
    const next = members.map((i, k) => {
      const w = out[i]!.w + Math.floor(extra / members.length) + (k < extra % members.length ? 1 : 0);
      const c = { ...out[i]!, x, w };
      x += w;
      return c;
    });
    const others = out.filter((_, i) => !members.includes(i));
    if (next.every((c) => collision(c, others) < 0)) members.forEach((i, k) => (out[i] = next[k]!));
  }
  return out;
}

// The title a widget shows: its own, its breakdown's, or its first metric's name, as its card
// writes it.
function shownTitle(w: Widget, provider: ProviderInfo | undefined): string {
  if (typeof w.title === 'string' && w.title) return w.title;
  const q = w.queries?.[0];
  if (!q) return '';
  const metric = provider?.metrics.find((m) => m.id === q.metric)?.name ?? q.metric;
  const dimension = w.type === 'list' && q.dimension ? provider?.dimensions.find((d) => d.id === q.dimension)?.name : undefined;
  return dimension ? breakdownTitle(metric, dimension) : metric;
}

// What tells a card apart from an earlier one of the same project and title: how it shows the
// figure, or failing that its range.
function distinctTitle(w: Widget, title: string): string {
  const q = w.queries?.[0];
  if (w.type === 'trend') return `${title} by day`;
  if (w.type === 'live') return `${title} now`;
  return q ? `${title}, ${rangeLabel(q.range).toLocaleLowerCase()}` : title;
}

// No two cards of one project carry the same title: a later one is named by what it adds.
export function distinctTitles(widgets: Widget[], providerOf: (projectId: string) => ProviderInfo | undefined): void {
  const seen = new Set<string>();
  for (const w of widgets) {
    const projectId = w.projectId ?? w.queries?.[0]?.projectId ?? '';
    const provider = providerOf(projectId);
    const title = shownTitle(w, provider);
    if (!title) continue;
    let key = `${projectId}|${title.toLocaleLowerCase()}`;
    if (seen.has(key)) {
      const renamed = distinctTitle(w, title);
      key = `${projectId}|${renamed.toLocaleLowerCase()}`;
      if (!seen.has(key)) w.title = renamed;
    }
    seen.add(key);
  }
}

// What a left-out widget leaves empty goes to its neighbours: each widget grows right, then down,
// while the cells it would take are free, so a first dashboard has no holes.
export function fillHoles(cells: readonly Cell[]): Cell[] {
  const out = cells.map((c) => ({ ...c }));
  const free = (i: number, c: Cell) => c.x + c.w <= COLS && c.y + c.h <= ROWS && collision(c, out, i) < 0;
  for (const grow of [(c: Cell) => ({ ...c, w: c.w + 1 }), (c: Cell) => ({ ...c, h: c.h + 1 })]) {
    out.forEach((c, i) => {
      let next = grow(out[i]!);
      while (free(i, next)) {
        out[i] = next;
        next = grow(next);
      }
    });
  }
  return out;
}

export interface BindResult {
  dashboard: Dashboard;
  // Widgets of the template that found nothing to show and were left out.
  dropped: number;
}

const TEMPLATE_ONLY = ['slot', 'slots', 'specs', 'x', 'y', 'w', 'h', 'id'] as const;

function plainWidget(widget: TemplateWidget, cell: Cell): Widget {
  const copy: Record<string, unknown> = { ...widget };
  for (const k of TEMPLATE_ONLY) delete copy[k];
  return { ...(copy as Omit<Widget, 'x' | 'y' | 'w' | 'h'>), id: newId('w'), ...cell } as Widget;
}

// Binds a template. A built-in template drops the widgets that find no project or metric and
// places the rest in order; a user's template keeps every widget where it was, unbound when need be.
export function bindTemplate(
  t: Template,
  binding: Binding,
  projects: readonly Bindable[],
  options: { name: string; id?: string },
): BindResult {
  const byId = new Map(projects.map((p) => [p.projectId, p]));
  const bound = (slot: string): Bindable | undefined => {
    const id = binding[slot];
    return id ? byId.get(id) : undefined;
  };
  // Per project and widget type, the metrics already shown, so "*" moves on to the next one.
  const taken = new Map<string, Set<string>>();
  const takenFor = (projectId: string, type: string) => {
    const key = `${projectId}|${type}`;
    let set = taken.get(key);
    if (!set) taken.set(key, (set = new Set()));
    return set;
  };
  const resolveAll = (specs: readonly QuerySpec[], project: Bindable, type: string, share: boolean): Query[] => {
    const set = share ? takenFor(project.projectId, type) : new Set<string>();
    const out: Query[] = [];
    for (const spec of specs) {
      const r = resolveSpec(spec, project.provider, set);
      if (!r) continue;
      set.add(`${r.metric}|${r.dimension ?? ''}`);
      out.push({ projectId: project.projectId, ...r });
    }
    return out;
  };

  const placed: Cell[] = [];
  const widgets: Widget[] = [];
  let dropped = 0;
  for (const tw of t.widgets) {
    const specs = tw.specs ?? [];
    let queries: Query[] = [];
    let projectId: string | undefined;
    let projectIds: string[] | undefined;
    let usable = true;
    if (Array.isArray(tw.slots)) {
      const list = [...new Set(tw.slots.map(bound).filter((p): p is Bindable => p !== undefined))];
      projectIds = list.map((p) => p.projectId);
      queries = list.flatMap((p) => resolveAll(specs, p, tw.type, false));
      usable = list.length > 0 && (specs.length === 0 || queries.length > 0);
    } else {
      const slot = slotOf(tw);
      if (slot) {
        const project = bound(slot);
        projectId = project?.projectId;
        if (project) queries = resolveAll(specs, project, tw.type, true);
        usable = project !== undefined && (specs.length === 0 || queries.length > 0);
      }
    }
    if (!usable && t.flow) {
      dropped++;
      continue;
    }
    let cell: Cell | null = clampCell({ x: tw.x ?? 0, y: tw.y ?? 0, w: tw.w, h: tw.h });
    if (t.flow) {
      cell = freeSpot(placed, tw.w, tw.h);
      if (!cell) {
        dropped++;
        continue;
      }
      placed.push(cell);
    }
    const widget = plainWidget(tw, cell);
    if (queries.length > 0) widget.queries = queries;
    if (projectId) widget.projectId = projectId;
    if (projectIds && projectIds.length > 0) widget.projects = projectIds;
    widgets.push(widget);
  }

  if (t.flow) {
    const filled = fillHoles(spreadRows(widgets));
    widgets.forEach((w, i) => Object.assign(w, { x: filled[i]!.x, w: filled[i]!.w, h: filled[i]!.h }));
  }
  distinctTitles(widgets, (id) => byId.get(id)?.provider);

  const name = [...options.name.trim()].slice(0, 80).join('') || t.name;
  const dashboard: Dashboard = { id: options.id ?? newId('dash'), name, widgets };
  if (t.theme) dashboard.theme = t.theme;
  return { dashboard, dropped };
}
