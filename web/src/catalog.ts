// Look-ups across the state document: a query's project, source, provider and metric.
import type { MetricDef, Project, ProviderInfo, Query, StateDocument } from './types';

export function projectById(doc: StateDocument, id: string | undefined): Project | undefined {
  return id === undefined ? undefined : doc.projects.find((p) => p.id === id);
}

export function providerOfProject(doc: StateDocument, project: Project | undefined): ProviderInfo | undefined {
  if (!project) return undefined;
  const source = doc.sources.find((s) => s.id === project.sourceId);
  if (!source) return undefined;
  return doc.providers.find((p): p is ProviderInfo => p !== null && p.id === source.provider);
}

// A project as a choice among projects of several sources: its name, and its provider's where that
// adds something ("Claude Code" of "Claude Code usage" needs no second name). The provider follows a
// dot, not brackets: its own name may hold some ("Kit (ConvertKit)").
export function projectLabel(projectName: string, providerName: string | undefined): string {
  if (!providerName) return projectName;
  const fold = (t: string) => t.trim().toLocaleLowerCase();
  return fold(providerName).startsWith(fold(projectName)) || fold(projectName).includes(fold(providerName))
    ? projectName
    : `${projectName} \u00b7 ${providerName}`;
}

// A project as a choice among all the user's projects. Two sources of one provider may each hold a
// project of the same name (two accounts with a site of one name): such projects are told apart by
// their source's account, or where the accounts are alike by the source's place among the
// provider's sources.
export function projectChoiceLabel(doc: StateDocument, project: Project): string {
  const provider = providerOfProject(doc, project);
  const label = projectLabel(project.name, provider?.name);
  const source = doc.sources.find((s) => s.id === project.sourceId);
  if (!source) return label;
  const fold = (t: string) => t.trim().toLocaleLowerCase();
  const twins = doc.projects.filter((p) => p.sourceId !== project.sourceId && fold(p.name) === fold(project.name));
  const others = doc.sources.filter((s) => s.provider === source.provider && twins.some((p) => p.sourceId === s.id));
  if (others.length === 0) return label;
  if (source.account && others.every((s) => fold(s.account) !== fold(source.account))) return `${label} \u00b7 ${source.account}`;
  const place = doc.sources.filter((s) => s.provider === source.provider).indexOf(source) + 1;
  return `${label} \u00b7 source ${place}`;
}

export function metricOf(doc: StateDocument, q: Query): MetricDef | undefined {
  return providerOfProject(doc, projectById(doc, q.projectId))?.metrics.find((m) => m.id === q.metric);
}

// For a breakdown whose project is gone: a provider that breaks its metric down so, a connected
// one first; its names are those the widget was made with.
function breakdownProvider(doc: StateDocument, q: Query): ProviderInfo | undefined {
  if (!q.dimension) return undefined;
  const fits = doc.providers.filter(
    (p): p is ProviderInfo =>
      p !== null &&
      p.metrics.some((m) => m.id === q.metric) &&
      p.dimensions.some((d) => d.id === q.dimension && Array.isArray(d.metrics) && d.metrics.includes(q.metric)),
  );
  const connected = new Set(doc.sources.map((s) => s.provider));
  return fits.find((p) => connected.has(p.id)) ?? fits[0];
}

// A metric's name for people. A widget whose project is gone has no provider to ask: a breakdown
// takes the names of a provider that breaks it down so; another metric is named as the providers
// of the connected sources name it, else as most providers do, and by its id only when no provider
// knows it.
export function metricName(doc: StateDocument, q: Query): string {
  const own = metricOf(doc, q) ?? breakdownProvider(doc, q)?.metrics.find((m) => m.id === q.metric);
  if (own) return own.name;
  const connected = new Set(doc.sources.map((s) => s.provider));
  const providers = doc.providers.filter((p): p is ProviderInfo => p !== null);
  for (const tier of [providers.filter((p) => connected.has(p.id)), providers]) {
    const counts = new Map<string, number>();
    for (const p of tier) {
      const name = p.metrics.find((m) => m.id === q.metric)?.name;
      if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
    }
    const best = [...counts].reduce<[string, number] | null>((a, b) => (a === null || b[1] > a[1] ? b : a), null);
    if (best) return best[0];
  }
  return q.metric;
}

export function dimensionName(doc: StateDocument, q: Query): string | undefined {
  if (!q.dimension) return undefined;
  const provider = providerOfProject(doc, projectById(doc, q.projectId)) ?? breakdownProvider(doc, q);
  return provider?.dimensions.find((d) => d.id === q.dimension)?.name;
}

// A metric counts as sensitive unless its provider says otherwise: a figure whose description is
// missing is masked at the "sensitive" level rather than shown.
export function isSensitive(doc: StateDocument, q: Query): boolean {
  return metricOf(doc, q)?.sensitive ?? true;
}
