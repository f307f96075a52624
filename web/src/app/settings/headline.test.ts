import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import type { ProviderInfo, StateDocument } from '../../types';
import { currentPick, headlineChoices, headlineSetting } from './headline';

const doc = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../e2e/fixtures/state.json'), 'utf8')) as StateDocument;

describe('headline', () => {
  test('offers every tracked project with the metrics that give one figure', () => {
    const choices = headlineChoices(doc);
    const site = choices.find((c) => c.project.id === 'prj_site')!;
    expect(site.metrics.map((m) => [m.metric.id, m.kinds])).toEqual([
      ['visitors', ['total']],
      ['active_users', ['realtime']],
      ['bounce_rate', ['total']],
      ['avg_duration', ['total']],
    ]);
    // Usage limits have no single figure.
    expect(choices.find((c) => c.project.id === 'prj_code')!.metrics.map((m) => m.metric.id)).toEqual(['tokens', 'cost']);
  });

  test('offers the whole account of an uptime service only the figures it answers', () => {
    const providers = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../../e2e/fixtures/providers.json'), 'utf8')) as ProviderInfo[];
    const robot = providers.find((p) => p.id === 'uptimerobot')!;
    const project = (id: string, externalId: string) => ({ id, sourceId: 'src_robot', externalId, name: id, color: '#3FB6FF', enabled: true });
    const monitors: StateDocument = {
      ...doc,
      providers: [robot],
      sources: [{ id: 'src_robot', provider: 'uptimerobot', account: 'ops@acme.example', refreshMinutes: null, meta: {} }],
      projects: [project('all', 'all'), project('api', '798241')],
    };
    const offered = Object.fromEntries(headlineChoices(monitors).map((c) => [c.project.id, c.metrics.map((m) => m.metric.id)]));
    expect(offered).toEqual({
      all: ['uptime', 'incidents', 'downtime', 'monitors_down'],
      api: ['uptime', 'response_time', 'incidents', 'downtime', 'monitors_down'],
    });
  });

  test('builds the setting, with a live figure asking for today and a caption when none is written', () => {
    expect(headlineSetting({ projectId: 'prj_pay', metric: 'mrr', kind: 'total', range: '30d', label: ' MRR ' }, 'MRR')).toEqual({
      query: { projectId: 'prj_pay', metric: 'mrr', kind: 'total', range: '30d' },
      label: 'MRR',
    });
    expect(headlineSetting({ projectId: 'prj_site', metric: 'active_users', kind: 'realtime', range: '7d', label: '' }, 'Active users')).toEqual({
      query: { projectId: 'prj_site', metric: 'active_users', kind: 'realtime', range: 'today' },
      label: 'Active users now',
    });
  });

  test('reads the stored headline only when its query reads', () => {
    expect(currentPick({ query: { projectId: 'p', metric: 'm', kind: 'total', range: '7d' }, label: 'X' })).toEqual({
      projectId: 'p',
      metric: 'm',
      kind: 'total',
      range: '7d',
      label: 'X',
    });
    expect(currentPick(null)).toBeNull();
    expect(currentPick({ query: { projectId: 'p', metric: 'm', kind: 'weekly', range: '7d' }, label: 'X' })).toBeNull();
  });
});
