import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { dashboardProblem } from '../../editor/validate';
import { nativeExport, nativeImport } from '../../../e2e/portable';
import type { Dashboard, ProviderInfo, StateDocument } from '../../types';
import { defaultBinding } from '../onboarding/binding';
import { readUserTemplate } from '../onboarding/templates';
import { answersIn, bindables, bindSlots, differsForExport, forExport, freeName, fromUserTemplate, slotNeeds, slotsOf, templateOf } from './portable';

const doc = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../e2e/fixtures/state.json'), 'utf8')) as StateDocument;
const company = doc.dashboards.find((d) => d.id === 'dash_main')!;

// A saved dashboard as an export file holds it, read back by an import.
const exported = (d: Dashboard) => nativeImport(nativeExport(d, doc));

const queriesOf = (d: Dashboard) => d.widgets.map((w) => JSON.stringify(w.queries ?? null));

describe('dashboard files', () => {
  test('an exported dashboard keeps its figures and binds back to the same projects', () => {
    expect(differsForExport(company, doc)).toBe(true);
    const file = exported(forExport(company, doc));
    expect(differsForExport(forExport(company, doc), doc)).toBe(false);
    expect(slotsOf(file)).toEqual(['stripe:1', 'ga4:2', 'claude:3', 'gsc:4', 'stripe:5']);

    const binding = defaultBinding(slotsOf(file), bindables(doc), slotNeeds(file));
    expect(binding).toEqual({ 'stripe:1': 'prj_pay', 'ga4:2': 'prj_site', 'claude:3': 'prj_code', 'gsc:4': 'prj_search', 'stripe:5': 'prj_shop' });
    const bound = bindSlots(file, binding, doc);
    expect(dashboardProblem(bound)).toBeNull();
    expect(queriesOf(bound)).toEqual(queriesOf(company));
    expect(JSON.stringify(bound)).not.toMatch(/"slots?"/);
  });

  test('a file names the project behind each slot by the service’s id, so it binds back whatever the order of projects', () => {
    const file = exported(forExport(company, doc));
    const byId = (id: string) => file.widgets[company.widgets.findIndex((w) => w.id === id)]!;
    expect(byId('w_revenue')).toMatchObject({ slot: 'stripe:1', projectRef: 'acct_1' });
    expect(byId('w_table')).toMatchObject({ slots: ['stripe:1', 'stripe:5'], projectRefs: ['acct_1', 'acct_2'] });
    expect(byId('w_note')).not.toHaveProperty('projectRef');

    const reordered = { ...doc, projects: [...doc.projects].reverse() };
    const needs = slotNeeds(file);
    expect(needs['stripe:5']?.from).toBe('acct_2');
    expect(needs['stripe:5']?.shapes.map((x) => `${x.metric}/${x.kind}`)).toEqual(['revenue/total', 'customers/total']);
    const binding = defaultBinding(slotsOf(file), bindables(reordered), needs);
    expect(binding).toMatchObject({ 'stripe:1': 'prj_pay', 'stripe:5': 'prj_shop' });
    // Bound again, no widget keeps the ids the file carried.
    expect(JSON.stringify(bindSlots(file, binding, doc))).not.toMatch(/"projectRefs?"/);
  });

  test('what a project answers is told by the results held and by its provider’s whole-account project', () => {
    const failed = { status: 'error', unit: 'count', asOf: 1, error: 'This source does not offer that metric in this shape.' } as const;
    const read = { status: 'ok', value: 3, unit: 'count', asOf: 1 } as const;
    const answers = answersIn([
      ['prj_pay|mrr|total|30d|', read],
      ['prj_shop|mrr|total|7d|', failed],
      ['prj_shop|revenue|total|7d|', { ...failed, error: 'Stripe answered 500.' }],
    ]);
    const project = (id: string) => bindables(doc).find((p) => p.projectId === id)!;
    const mrr = { metric: 'mrr', kind: 'total' } as const;
    expect(answers(project('prj_pay'), mrr)).toBe(true);
    expect(answers(project('prj_shop'), mrr)).toBe(false);
    expect(answers(project('prj_shop'), { metric: 'revenue', kind: 'total' })).toBeUndefined();
    expect(answers(project('prj_pay'), { metric: 'mrr', kind: 'series' })).toBeUndefined();
    const uptime = { id: 'uptimerobot' } as ProviderInfo;
    const all = { projectId: 'prj_all', name: 'All monitors', provider: uptime, externalId: 'all' };
    expect(answers(all, { metric: 'response_time', kind: 'total' })).toBe(false);
    expect(answers({ ...all, externalId: '798241' }, { metric: 'response_time', kind: 'total' })).toBeUndefined();
  });

  test('slots follow the projects the user picks; figures a project cannot show are left out', () => {
    const file = exported(forExport(company, doc));
    const bound = bindSlots(file, { 'stripe:1': 'prj_shop', 'ga4:2': 'prj_search', 'claude:3': '', 'stripe:5': 'prj_pay' }, doc);
    const byId = (id: string) => bound.widgets[company.widgets.findIndex((w) => w.id === id)]!;
    expect(byId('w_revenue').queries).toEqual([{ projectId: 'prj_shop', metric: 'revenue', kind: 'total', range: '30d' }]);
    expect(byId('w_table').projects).toEqual(['prj_shop', 'prj_pay']);
    // Search Console has no visitors: the widget stays on its project, asking for nothing, and
    // still says what it was meant to show.
    expect(byId('w_visitors')).toMatchObject({ projectId: 'prj_search', specs: [{ metrics: ['visitors'] }] });
    expect(byId('w_visitors')).not.toHaveProperty('queries');
    // An empty choice leaves the widget without a project but with what it should show.
    expect(byId('w_tokens')).not.toHaveProperty('projectId');
    expect(byId('w_tokens').queries).toBeUndefined();
    expect(byId('w_note')).toEqual({ ...company.widgets.find((w) => w.id === 'w_note'), id: 'w_new11' });
    expect(dashboardProblem(bound)).toBeNull();
  });

  test('a template of a dashboard holds no projects and makes the same dashboard again', () => {
    const t = templateOf(company, doc, 'Company layout');
    expect(t.id).toMatch(/^tpl_[a-z0-9]{6,20}$/);
    expect(dashboardProblem(t)).toBeNull();
    expect(JSON.stringify(t)).not.toMatch(/"projectId"|"projects"|"queries"/);

    const read = readUserTemplate(t)!;
    const made = fromUserTemplate(read, defaultBinding(slotsOf(t), bindables(doc)), doc, 'Again');
    expect(made.id).toMatch(/^dash_/);
    expect(made).toMatchObject({ name: 'Again', template: t.id, theme: 'glass' });
    expect(new Set(made.widgets.map((w) => w.id)).size).toBe(made.widgets.length);
    expect(queriesOf(made)).toEqual(queriesOf(company));
  });
});

describe('freeName', () => {
  test.each([
    ['Company', ['Background'], 'Company'],
    ['Company', ['Company', 'Background'], 'Company 2'],
    ['company', ['Company', 'Company 2'], 'company 3'],
    ['Company 2', ['Company', 'Company 2'], 'Company 3'],
  ])('%s among %o is %s', (name, taken, expected) => {
    expect(freeName(name, taken)).toBe(expected);
  });
});
