// How the editor offers a kind of figure for a metric. "Total" is said only of figures that add
// up over the range; a rate, an average or a position is one figure for the range, and a figure
// as it stands (stars, MRR) belongs to no range at all.
import { isStateFigure } from '../stateFigures';
import type { MetricDef, QueryKind } from '../types';

const KIND_LABELS: Record<QueryKind, string> = {
  total: 'Total for the range',
  series: 'Daily line',
  realtime: 'Live figure',
  list: 'Breakdown',
  limit: 'Usage limits',
};

// Figures in a summed unit that are ratios all the same: cost per click, revenue per thousand
// views, pages or sessions per visitor.
const RATIOS = new Set(['cpc', 'rpm', 'sessions_per_user', 'pages_per_session']);
const SUMMED_UNITS = new Set(['count', 'currency', 'tokens']);

export function kindLabel(kind: QueryKind, metric: MetricDef | undefined, providerId: string): string {
  if (kind !== 'total' || !metric) return KIND_LABELS[kind];
  if (isStateFigure(providerId, metric.id)) return 'Figure as it stands';
  if (!SUMMED_UNITS.has(metric.unit) || RATIOS.has(metric.id)) return 'Figure for the range';
  return KIND_LABELS.total;
}
