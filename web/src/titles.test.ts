import { expect, test } from 'vitest';
import { breakdownTitle } from './titles';

test.each<[string, string, string]>([
  ['Views', 'Top referrers', 'Top referrers by views'],
  ['Likes', 'Top posts', 'Top posts by likes'],
  ['Visitors', 'Top sources', 'Top sources by visitors'],
  ['Tokens', 'By model', 'Tokens by model'],
  ['Cost', 'Cost by line item', 'Cost by line item'],
  ['API requests', 'Requests by service', 'Requests by service'],
  ['Events', 'Top events this week', 'Top events this week'],
  ['MRR', 'Top products', 'Top products by MRR'],
  ['API requests', 'Countries', 'Countries by API requests'],
])('%s over %s reads "%s"', (metric, dimension, title) => {
  expect(breakdownTitle(metric, dimension)).toBe(title);
});
