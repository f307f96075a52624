import { expect, test } from 'vitest';
import { rowExtra } from './rowExtra';

const en = { locale: 'en-US', currency: 'USD' };
const de = { locale: 'de-DE', currency: 'EUR' };

test.each<[string, typeof en, string]>([
  ['2026-12-16', en, 'Dec 16'],
  ['2026-01-01', en, 'Jan 1'],
  ['2026-12-16', de, '16. Dez.'],
  // Not a day: shown as it comes.
  ['ongoing', en, 'ongoing'],
  ['PROJ-1A2', en, 'PROJ-1A2'],
  ['2026-02-30', en, '2026-02-30'],
  ['2026-12-16T10:00:00Z', en, '2026-12-16T10:00:00Z'],
])('"%s" reads "%s"', (text, ctx, shown) => {
  expect(rowExtra(text, ctx)).toBe(shown);
});
