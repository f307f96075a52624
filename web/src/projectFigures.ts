// Which figures a project answers. A provider's description lists what its projects can show, but
// some projects of a provider show less: the project standing for a whole uptime account has no
// response time, which is measured per monitor. Beyond that, what a project answers is known from
// the results already read: a figure it answered, or one it refused as not offered.
import { providerOfProject } from './catalog';
import type { Project, ProviderInfo, QueryKind, QueryResult, StateDocument } from './types';

// The failure a connector answers a figure of a shape its project does not offer with.
export const UNOFFERED = 'This source does not offer that metric in this shape.';

// A figure as a project answers it or not, whatever its range.
export interface Shape {
  metric: string;
  kind: QueryKind;
  dimension?: string | undefined;
}

// The metrics the whole-account project (external id "all") of a provider does not answer.
const WHOLE_ACCOUNT_LACKS: Record<string, readonly string[]> = {
  uptimerobot: ['response_time'],
  betterstack: ['response_time'],
};

export function wholeAccountLacks(providerId: string, externalId: string | undefined, metric: string): boolean {
  return externalId === 'all' && (WHOLE_ACCOUNT_LACKS[providerId]?.includes(metric) ?? false);
}

// A project's provider as far as the project answers it: what the editor and the headline offer.
export function providerFor(doc: StateDocument, project: Project | undefined): ProviderInfo | undefined {
  const provider = providerOfProject(doc, project);
  if (!provider || !project) return provider;
  const lacks = (metric: string) => wholeAccountLacks(provider.id, project.externalId, metric);
  return provider.metrics.some((m) => lacks(m.id)) ? { ...provider, metrics: provider.metrics.filter((m) => !lacks(m.id)) } : provider;
}

function shapeKey(projectId: string, s: Shape): string {
  return `${projectId}|${s.metric}|${s.kind}|${s.dimension ?? ''}`;
}

// What the results held tell of each project: for a shape, true when some range of it was
// answered, false when it was refused as not offered, undefined when no result says.
export function answeredShapes(results: Iterable<readonly [string, QueryResult]>): (projectId: string, s: Shape) => boolean | undefined {
  const known = new Map<string, boolean>();
  for (const [key, result] of results) {
    // "<project>|<metric>|<kind>|<range>|<dimension>"; a project id holds no "|".
    const parts = key.split('|');
    if (parts.length !== 5) continue;
    const [projectId, metric, kind, , dimension] = parts as [string, string, QueryKind, string, string];
    const k = shapeKey(projectId, { metric, kind, dimension });
    if (result.status === 'error' && result.error === UNOFFERED) known.set(k, false);
    else if (result.status !== 'error' && !known.has(k)) known.set(k, true);
  }
  return (projectId, s) => known.get(shapeKey(projectId, s));
}
