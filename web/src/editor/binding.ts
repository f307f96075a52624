// How a widget is tied to figures while it is edited. A bound widget keeps, beside the queries the
// native side reads, the same figures without their project as template specs, so its meaning
// survives an export (which drops queries and names projects by slot).
import type { QuerySpec } from '../app/onboarding/templates';
import { isFiniteNumber } from '../format';
import { isRange, parseQuery, queryKey, widgetQueries } from '../query';
import type { DimensionDef, MetricDef, ProviderInfo, Query, QueryKind, Widget, WidgetType } from '../types';

// A figure without its project.
export type Figure = Omit<Query, 'projectId'>;

export type EditedWidget = Widget & { specs?: QuerySpec[] };

// The kinds each widget type draws, the preferred first. Types without kinds show no figures.
export const TYPE_KINDS: Record<WidgetType, readonly QueryKind[]> = {
  stat: ['total', 'series'],
  trend: ['series'],
  live: ['realtime'],
  list: ['list'],
  table: ['total', 'list'],
  tokens: ['total', 'limit', 'series'],
  goal: ['total'],
  clock: [],
  note: [],
  art: [],
};

// How many figures a widget shows side by side.
export const MAX_FIGURES: Record<WidgetType, number> = {
  stat: 1,
  trend: 1,
  live: 1,
  list: 1,
  table: 6,
  tokens: 6,
  goal: 1,
  clock: 0,
  note: 0,
  art: 0,
};

// How many projects a table compares; with six figures that stays under the native side's limit of
// 60 queries per widget.
export const MAX_TABLE_PROJECTS = 8;

export function takesData(type: WidgetType): boolean {
  return TYPE_KINDS[type].length > 0;
}

// A widget that draws figures is set up once it asks for some, a goal once it also has a target;
// one that draws none always is.
export function isSetUp(widget: Widget): boolean {
  if (widget.type === 'goal' && !(isFiniteNumber(widget.target) && widget.target > 0)) return false;
  return !takesData(widget.type) || widgetQueries(widget).length > 0;
}

function figureKey(f: Figure): string {
  return `${f.metric}|${f.kind}|${f.range}|${f.dimension ?? ''}`;
}

function figureOf(q: Query): Figure {
  const f: Figure = { metric: q.metric, kind: q.kind, range: q.range };
  if (q.dimension) f.dimension = q.dimension;
  return f;
}

function specFigure(s: QuerySpec): Figure | null {
  const metric = s.metrics.find((m) => m !== '*');
  if (!metric) return null;
  const f: Figure = { metric, kind: s.kind, range: isRange(s.range) ? s.range : '7d' };
  const dimension = s.dimensions?.find((d) => d !== '*');
  if (s.kind === 'list' && dimension) f.dimension = dimension;
  return f;
}

function readSpecs(value: unknown): QuerySpec[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (s): s is QuerySpec =>
      s !== null && typeof s === 'object' && Array.isArray((s as QuerySpec).metrics) && typeof (s as QuerySpec).kind === 'string',
  );
}

// The figures of a widget, in order without repeats: those of its queries, else those its specs
// name (a widget whose project was never chosen still knows what it should show).
export function widgetFigures(widget: EditedWidget): Figure[] {
  const queries = Array.isArray(widget.queries) ? widget.queries.map(parseQuery) : [];
  const fromQueries = queries.filter((q): q is Query => q !== null).map(figureOf);
  const list = fromQueries.length > 0 ? fromQueries : readSpecs(widget.specs).map(specFigure).filter((f): f is Figure => f !== null);
  const seen = new Set<string>();
  return list.filter((f) => {
    const k = figureKey(f);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

// A table that lists several projects side by side, rather than one project's breakdown.
export function comparesProjects(widget: Widget): boolean {
  return Array.isArray(widget.projects);
}

// The projects a widget shows, in order, without repeats.
export function widgetProjects(widget: Widget): string[] {
  let ids: unknown[];
  if (Array.isArray(widget.projects)) ids = widget.projects;
  else if (typeof widget.projectId === 'string' && widget.projectId) ids = [widget.projectId];
  else ids = Array.isArray(widget.queries) ? widget.queries.map((q) => parseQuery(q)?.projectId) : [];
  return [...new Set(ids.filter((id): id is string => typeof id === 'string' && id !== ''))];
}

// Project by project, then figure by figure: the order the table widget reads its columns in.
export function queriesFor(projects: readonly string[], figures: readonly Figure[]): Query[] {
  return projects.flatMap((projectId) => figures.map((f) => ({ projectId, ...f })));
}

export function specOf(f: Figure): QuerySpec {
  const s: QuerySpec = { metrics: [f.metric], kind: f.kind, range: f.range };
  if (f.dimension) s.dimensions = [f.dimension];
  return s;
}

// The widget tied to these projects and figures. Without a project it keeps its figures as specs
// and asks for nothing.
export function bindWidget(widget: EditedWidget, projects: readonly string[], figures: readonly Figure[], compare: boolean): EditedWidget {
  const { queries: _q, projectId: _p, projects: _ps, slot: _s, slots: _ss, specs: _sp, projectRef: _r, projectRefs: _rs, ...rest } = widget;
  const out: EditedWidget = { ...rest };
  const kept = [...new Set(projects.filter((p) => p !== ''))];
  const targets = compare ? kept : kept.slice(0, 1);
  if (compare) out.projects = targets;
  else if (targets[0] !== undefined) out.projectId = targets[0];
  if (targets.length > 0 && figures.length > 0) out.queries = queriesFor(targets, figures);
  if (figures.length > 0) out.specs = figures.map(specOf);
  return out;
}

export function dimensionChoices(provider: ProviderInfo | undefined, metric: string): DimensionDef[] {
  return provider ? provider.dimensions.filter((d) => Array.isArray(d.metrics) && d.metrics.includes(metric)) : [];
}

// The kinds of one metric a widget type can draw, in the type's order of preference. A provider
// lists the kinds that answer one figure or a series in the metric; it offers a breakdown through its
// dimensions alone, so a metric can be listed wherever a dimension splits it.
export function kindChoices(provider: ProviderInfo | undefined, type: WidgetType, metric: string): QueryKind[] {
  const m = provider?.metrics.find((x) => x.id === metric);
  if (!m) return [];
  return TYPE_KINDS[type].filter((k) => (k === 'list' ? dimensionChoices(provider, metric).length > 0 : m.kinds.includes(k)));
}

// Metrics of a provider that a widget type can draw in this kind (in any of its kinds when none is
// given), in the provider's order.
export function metricChoices(provider: ProviderInfo | undefined, type: WidgetType, kind?: QueryKind): MetricDef[] {
  if (!provider) return [];
  return provider.metrics.filter((m) => {
    const kinds = kindChoices(provider, type, m.id);
    return kind ? kinds.includes(kind) : kinds.length > 0;
  });
}

// A figure made to fit a provider: kept when the provider offers it, else the first metric of the
// same kind (the type's first kind for an open figure) not in `taken`, else the first of that kind
// at all. Null when the provider has nothing of the kind.
export function fitFigure(
  f: Figure | null,
  provider: ProviderInfo | undefined,
  type: WidgetType,
  range: string,
  taken: ReadonlySet<string> = new Set(),
): Figure | null {
  if (!provider) return null;
  const kind = f && TYPE_KINDS[type].includes(f.kind) ? f.kind : TYPE_KINDS[type][0];
  if (!kind) return null;
  let metric = f && kindChoices(provider, type, f.metric).includes(kind) ? f.metric : undefined;
  if (!metric) {
    const choices = metricChoices(provider, type, kind);
    metric = (choices.find((m) => !taken.has(m.id)) ?? choices[0])?.id;
  }
  if (!metric) return null;
  const out: Figure = { metric, kind, range: kind === 'realtime' ? 'today' : (f?.range ?? range) };
  if (kind === 'list') {
    const dims = dimensionChoices(provider, metric);
    const dim = dims.find((d) => d.id === f?.dimension) ?? dims[0];
    if (!dim) return null;
    out.dimension = dim.id;
  }
  return out;
}

// The distinct queries of some widgets, at most `max`: what the live preview asks for.
export function previewQueries(widgets: readonly Widget[], max = 40): Query[] {
  const seen = new Set<string>();
  const out: Query[] = [];
  for (const w of widgets) {
    for (const item of Array.isArray(w.queries) ? w.queries : []) {
      const q = parseQuery(item);
      if (!q || seen.has(queryKey(q))) continue;
      seen.add(queryKey(q));
      out.push(q);
      if (out.length === max) return out;
    }
  }
  return out;
}
