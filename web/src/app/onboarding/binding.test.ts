import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { providerOfProject } from '../../catalog';
import { fitsGrid, overlaps } from '../../grid';
import type { ProviderInfo, StateDocument } from '../../types';
import { bindTemplate, defaultBinding, newId, resolveSpec, spreadRows, templateSlots, type Bindable } from './binding';
import { BUILT_IN_TEMPLATES, readUserTemplate, templatesFor, type Template } from './templates';

const doc = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../e2e/fixtures/state.json'), 'utf8')) as StateDocument;
const projects: Bindable[] = doc.projects.map((p) => ({ projectId: p.id, name: p.name, provider: providerOfProject(doc, p)! }));
const provider = (id: string) => doc.providers.find((p): p is ProviderInfo => p?.id === id)!;
const bindable = (id: string) => projects.find((p) => p.projectId === id)!;
const builtIn = (id: string) => BUILT_IN_TEMPLATES.find((t) => t.id === id)!;

describe('query specs', () => {
  test.each([
    [{ metrics: ['users', 'visitors'], kind: 'total', range: '7d' }, { metric: 'visitors', kind: 'total', range: '7d' }],
    [{ metrics: ['*'], kind: 'realtime', range: '7d' }, { metric: 'active_users', kind: 'realtime', range: 'today' }],
    [{ metrics: ['visitors'], kind: 'list', range: '7d', dimensions: ['sources', 'countries'] }, { metric: 'visitors', kind: 'list', range: '7d', dimension: 'countries' }],
    [{ metrics: ['bounce_rate'], kind: 'list', range: '7d' }, null],
    [{ metrics: ['bounce_rate'], kind: 'series', range: '7d' }, null],
  ] as const)('%j', (spec, query) => {
    expect(resolveSpec({ ...spec, metrics: [...spec.metrics], dimensions: 'dimensions' in spec ? [...spec.dimensions] : undefined }, provider('ga4'))).toEqual(query);
  });

  test('"*" moves past metrics already shown; a named metric is shown again', () => {
    const shown = new Set(['visitors|']);
    expect(resolveSpec({ metrics: ['*'], kind: 'total', range: '7d' }, provider('ga4'), shown)?.metric).toBe('bounce_rate');
    expect(resolveSpec({ metrics: ['visitors'], kind: 'total', range: '30d' }, provider('ga4'), shown)).toEqual({ metric: 'visitors', kind: 'total', range: '30d' });
  });
});

describe('binding templates', () => {
  test('slots go to projects of the named provider or family first, each project once', () => {
    const t = { widgets: [{ type: 'stat', x: 0, y: 0, w: 1, h: 1, slot: 'stripe:1' }, { type: 'table', x: 0, y: 0, w: 1, h: 1, slots: ['web:1', 'any:2', 'search:1', 'ga4:9'] }] } as Template;
    expect(templateSlots(t)).toEqual(['stripe:1', 'web:1', 'any:2', 'search:1', 'ga4:9']);
    expect(defaultBinding(templateSlots(t), projects)).toEqual({
      'stripe:1': 'prj_pay',
      'web:1': 'prj_site',
      'any:2': 'prj_shop',
      'search:1': 'prj_search',
      'ga4:9': null,
    });
  });

  describe('slots that name their figures', () => {
    // Three projects of one Stripe account, listed "All" first as a connector lists them.
    const stripe = provider('stripe');
    const pay: Bindable[] = [
      { projectId: 'prj_all', name: 'All', provider: stripe, externalId: 'all' },
      { projectId: 'prj_eu', name: 'EU', provider: stripe, externalId: 'acct_eu' },
      { projectId: 'prj_us', name: 'US', provider: stripe, externalId: 'acct_us' },
    ];
    const mrr = { metric: 'mrr', kind: 'total' } as const;
    const revenue = { metric: 'revenue', kind: 'total' } as const;
    // "All" is known not to answer MRR; "US" is known to answer revenue.
    const answers = (p: Bindable, shape: { metric: string }) =>
      p.projectId === 'prj_all' && shape.metric === 'mrr' ? false : p.projectId === 'prj_us' && shape.metric === 'revenue' ? true : undefined;

    test.each<[string, Record<string, { shapes: (typeof mrr | typeof revenue)[]; from?: string }>, Record<string, string | null>]>([
      ['each slot gets back the project it was exported from', { 'stripe:1': { shapes: [mrr], from: 'acct_us' }, 'stripe:2': { shapes: [revenue], from: 'all' } }, { 'stripe:1': 'prj_us', 'stripe:2': 'prj_all' }],
      ['a project that refuses a figure is passed over', { 'stripe:1': { shapes: [mrr] }, 'stripe:2': { shapes: [] } }, { 'stripe:1': 'prj_eu', 'stripe:2': 'prj_all' }],
      ['one known to answer comes first', { 'stripe:1': { shapes: [revenue] }, 'stripe:2': { shapes: [revenue] } }, { 'stripe:1': 'prj_us', 'stripe:2': 'prj_all' }],
      ['an id from another account counts for nothing', { 'stripe:1': { shapes: [mrr], from: 'acct_other' } }, { 'stripe:1': 'prj_eu' }],
      [
        'where only a taken project answers, it is shared rather than refused',
        { 'stripe:1': { shapes: [revenue], from: 'acct_eu' }, 'stripe:2': { shapes: [mrr], from: 'acct_us' }, 'stripe:3': { shapes: [mrr] } },
        { 'stripe:1': 'prj_eu', 'stripe:2': 'prj_us', 'stripe:3': 'prj_eu' },
      ],
    ])('%s', (_what, needs, expected) => {
      expect(defaultBinding(Object.keys(needs), pay, needs, answers)).toEqual(expected);
    });
  });

  test('a built-in layout keeps what the project offers and places it inside the grid', () => {
    const site = bindable('prj_site');
    const { dashboard, dropped } = bindTemplate(builtIn('builtin-website'), { 'web:1': 'prj_site' }, [site], { name: ' My site ' });
    expect(dashboard.name).toBe('My site');
    expect(dashboard.id).toMatch(/^dash_[a-z0-9]{10}$/);
    expect(dashboard.widgets.map((w) => [w.type, w.queries?.map((q) => `${q.metric}/${q.kind}/${q.dimension ?? ''}`)])).toEqual([
      ['stat', ['visitors/total/']],
      ['stat', ['bounce_rate/total/']],
      ['trend', ['visitors/series/']],
      ['live', ['active_users/realtime/']],
      ['list', ['visitors/list/pages']],
      ['list', ['visitors/list/countries']],
    ]);
    expect(dropped).toBe(2);
    for (const [i, w] of dashboard.widgets.entries()) {
      expect(w.projectId).toBe('prj_site');
      expect(w.id).toMatch(/^w_[a-z0-9]{10}$/);
      expect(w).not.toHaveProperty('slot');
      expect(w).not.toHaveProperty('specs');
      expect(fitsGrid(w)).toBe(true);
      expect(dashboard.widgets.slice(i + 1).some((o) => overlaps(w, o))).toBe(false);
    }
  });

  test('a row of one height shares the room left at its end, unless that would cover a neighbour', () => {
    const cells = [
      { x: 0, y: 0, w: 6, h: 3 },
      { x: 6, y: 0, w: 6, h: 3 },
      { x: 12, y: 0, w: 5, h: 3 },
      { x: 0, y: 3, w: 16, h: 5 },
      { x: 16, y: 3, w: 4, h: 6 },
    ];
    expect(spreadRows(cells).map((c) => [c.x, c.w])).toEqual([
      [0, 9],
      [9, 8],
      [17, 7],
      [0, 16],
      [16, 8],
    ]);
  });

  test('the AI layout puts tokens, cost and limits in one widget', () => {
    const { dashboard } = bindTemplate(builtIn('builtin-ai'), { 'ai:1': 'prj_code' }, [bindable('prj_code')], { name: 'AI' });
    expect(dashboard.widgets[0]!.queries!.map((q) => `${q.metric}/${q.kind}`)).toEqual(['tokens/total', 'cost/total', 'limits/limit']);
  });

  test('a table across slots binds every bound project and leaves out empty slots', () => {
    const t = builtIn('builtin-compare');
    const binding = defaultBinding(templateSlots(t), [bindable('prj_pay'), bindable('prj_shop')]);
    const { dashboard } = bindTemplate(t, binding, projects, { name: 'Stores' });
    const table = dashboard.widgets.find((w) => w.type === 'table')!;
    expect(table.projects).toEqual(['prj_pay', 'prj_shop']);
    expect(table.queries!.map((q) => `${q.projectId}/${q.metric}`)).toEqual([
      'prj_pay/revenue',
      'prj_pay/mrr',
      'prj_pay/customers',
      'prj_shop/revenue',
      'prj_shop/mrr',
      'prj_shop/customers',
    ]);
    expect(dashboard.widgets.filter((w) => w.type === 'stat')).toHaveLength(2);
  });

  test("a user's template keeps its places and its unbound widgets, and loses any binding it carried", () => {
    const t = readUserTemplate({
      id: 'tpl_abcdef',
      name: 'Mine',
      theme: 'solid',
      widgets: [
        { type: 'stat', x: 3, y: 2, w: 5, h: 3, slot: 'stripe:1', specs: [{ metrics: 'mrr', kind: 'total', range: 'today' }] },
        { type: 'trend', x: 10, y: 2, w: 8, h: 4, slot: 'ga4:2', specs: [{ metrics: ['visitors'], kind: 'series', range: '28d' }] },
        { type: 'note', x: 0, y: 10, w: 4, h: 2, text: 'Hi', projectId: 'prj_old', queries: [] },
        { type: 'bogus', x: 0, y: 0, w: 1, h: 1 },
      ],
    })!;
    const { dashboard, dropped } = bindTemplate(t, { 'stripe:1': 'prj_pay', 'ga4:2': null }, projects, { name: '' });
    expect(dropped).toBe(0);
    expect(dashboard.name).toBe('Mine');
    expect(dashboard.theme).toBe('solid');
    const [stat, trend, note] = dashboard.widgets;
    expect(stat).toMatchObject({ type: 'stat', x: 3, y: 2, w: 5, h: 3, projectId: 'prj_pay', queries: [{ metric: 'mrr', range: 'today' }] });
    expect(trend).toMatchObject({ type: 'trend', x: 10, y: 2 });
    expect(trend).not.toHaveProperty('queries');
    expect(note).toEqual({ id: note!.id, type: 'note', x: 0, y: 10, w: 4, h: 2, text: 'Hi' });
    expect(dashboard.widgets).toHaveLength(3);
  });

  test('offers the layouts of the providers’ families, general ones and the user’s own', () => {
    const ids = (providers: string[]) => templatesFor(providers, [{ id: 'tpl_mine01', name: 'Mine', widgets: [] }, 'junk']).map((t) => t.id);
    expect(ids(['stripe'])).toEqual(['builtin-revenue', 'builtin-overview', 'builtin-focus', 'tpl_mine01']);
    expect(ids(['ga4', 'gsc'])).toEqual(['builtin-website', 'builtin-search', 'builtin-overview', 'builtin-focus', 'builtin-compare', 'tpl_mine01']);
  });

  test('ids have the program form', () => {
    const ids = new Set(Array.from({ length: 200 }, () => newId('w')));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^w_[a-z0-9]{10}$/);
  });
});
