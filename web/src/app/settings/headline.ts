// The status-bar headline: one figure of one project, chosen from what its provider offers. Only
// kinds that answer a single value can be a headline.
import { providerFor } from '../../projectFigures';
import { parseQuery, rangeLabel } from '../../query';
import type { HeadlineSetting, MetricDef, Project, QueryKind, Range, StateDocument } from '../../types';

export const HEADLINE_KINDS: readonly QueryKind[] = ['total', 'realtime'];
export const HEADLINE_RANGES: readonly Range[] = ['today', 'yesterday', '7d', '28d', '30d', '90d'];

export interface HeadlineMetric {
  metric: MetricDef;
  kinds: QueryKind[];
}

export interface HeadlineProject {
  project: Project;
  metrics: HeadlineMetric[];
}

// Every tracked project with at least one metric it answers as a single figure.
export function headlineChoices(doc: StateDocument): HeadlineProject[] {
  const out: HeadlineProject[] = [];
  for (const project of doc.projects) {
    if (!project.enabled) continue;
    const provider = providerFor(doc, project);
    if (!provider) continue;
    const metrics: HeadlineMetric[] = [];
    for (const metric of provider.metrics) {
      const kinds = HEADLINE_KINDS.filter((k) => metric.kinds.includes(k));
      if (kinds.length > 0) metrics.push({ metric, kinds });
    }
    if (metrics.length > 0) out.push({ project, metrics });
  }
  return out;
}

// The caption when the user writes none: the metric, with the range for totals.
export function defaultLabel(metric: Pick<MetricDef, 'name'>, kind: QueryKind, range: string): string {
  return kind === 'realtime' ? `${metric.name} now` : `${metric.name}, ${rangeLabel(range).toLowerCase()}`;
}

export interface HeadlinePick {
  projectId: string;
  metric: string;
  kind: QueryKind;
  range: string;
  label: string;
}

// The setting for a pick; a live figure always asks for today.
export function headlineSetting(pick: HeadlinePick, metricName: string): HeadlineSetting {
  const range = pick.kind === 'realtime' ? 'today' : pick.range;
  const label = pick.label.trim() || defaultLabel({ name: metricName }, pick.kind, range);
  return { query: { projectId: pick.projectId, metric: pick.metric, kind: pick.kind, range }, label };
}

// The stored headline as a pick, or null when there is none or it no longer reads.
export function currentPick(value: unknown): HeadlinePick | null {
  if (value === null || typeof value !== 'object') return null;
  const h = value as { query?: unknown; label?: unknown };
  const q = parseQuery(h.query);
  if (!q) return null;
  return { projectId: q.projectId, metric: q.metric, kind: q.kind, range: q.range, label: typeof h.label === 'string' ? h.label : '' };
}
