import { expect, test } from 'vitest';
import type { MetricDef, MetricUnit, QueryKind } from '../types';
import { kindLabel } from './kindLabel';

const metric = (id: string, unit: MetricUnit): MetricDef => ({ id, name: id, unit, sensitive: false, kinds: ['total', 'series'], lowerIsBetter: false });

test.each<[string, QueryKind, MetricDef, string, string]>([
  ['visitors over a range', 'total', metric('visitors', 'count'), 'plausible', 'Total for the range'],
  ['revenue over a range', 'total', metric('gross_volume', 'currency'), 'stripe', 'Total for the range'],
  ['a bounce rate', 'total', metric('bounce_rate', 'percent'), 'plausible', 'Figure for the range'],
  ['an average visit', 'total', metric('visit_duration', 'duration'), 'plausible', 'Figure for the range'],
  ['an average position', 'total', metric('position', 'position'), 'gsc', 'Figure for the range'],
  ['a cost per click', 'total', metric('cpc', 'currency'), 'googleads', 'Figure for the range'],
  ['MRR', 'total', metric('mrr', 'currency'), 'stripe', 'Figure as it stands'],
  ['a daily line of a rate', 'series', metric('bounce_rate', 'percent'), 'plausible', 'Daily line'],
])('%s: "%s"', (_, kind, m, provider, label) => {
  expect(kindLabel(kind, m, provider)).toBe(label);
});
