import { describe, expect, test } from 'vitest';
import { dimensionName, metricName, projectChoiceLabel, projectLabel } from './catalog';
import type { MetricDef, ProviderInfo, StateDocument } from './types';

function provider(id: string, metrics: [string, string][]): ProviderInfo {
  return {
    id,
    name: id,
    auth: 'key',
    blurb: '',
    metrics: metrics.map(([mid, name]): MetricDef => ({ id: mid, name, unit: 'count', sensitive: false, kinds: ['total'], lowerIsBetter: false })),
    dimensions: [],
    limits: { minIntervalMinutes: 5, daily: false },
    fields: [],
    help: '',
    realtime: false,
  };
}

const providers = [
  provider('youtube', [['subscribers', 'Subscribers']]),
  provider('brevo', [['subscribers', 'Contacts']]),
  provider('kit', [['subscribers', 'Active subscribers']]),
  provider('beehiiv', [['subscribers', 'Active subscribers']]),
  null,
];

function doc(connected: string[], projects: StateDocument['projects'] = []): StateDocument {
  return {
    providers,
    sources: connected.map((p) => ({ id: `src_${p}`, provider: p, account: '', refreshMinutes: null, meta: {} })),
    projects,
  } as unknown as StateDocument;
}

const gone = { projectId: 'prj_gone', metric: 'subscribers', kind: 'total', range: '30d' } as const;

describe('metricName', () => {
  test.each<[string, StateDocument, string]>([
    ['a gone project’s metric, as its connected provider names it', doc(['brevo']), 'Contacts'],
    ['as most providers name it when none of them is connected', doc([]), 'Active subscribers'],
    ['a connected provider without the metric does not count', doc(['youtube', 'github']), 'Subscribers'],
  ])('%s', (_name, d, expected) => {
    expect(metricName(d, gone)).toBe(expected);
  });

  test('a live project’s own provider names its metric; an unknown metric keeps its id', () => {
    const d = doc(['brevo', 'kit'], [{ id: 'prj_kit', sourceId: 'src_kit', externalId: '1', name: 'Weekly', color: '#fff', enabled: true }]);
    expect(metricName(d, { ...gone, projectId: 'prj_kit' })).toBe('Active subscribers');
    expect(metricName(d, { ...gone, metric: 'opens' })).toBe('opens');
  });
});

describe('a breakdown whose project is gone', () => {
  // Two providers call "likes" differently; only one breaks it down by posts.
  const social = (id: string, likes: string, dimensions: ProviderInfo['dimensions']) => ({ ...provider(id, [['likes', likes]]), dimensions });
  const d = {
    providers: [social('linkedin', 'Reactions', []), social('x', 'Likes', [{ id: 'posts', name: 'Top posts', metrics: ['likes'] }])],
    sources: [{ id: 'src_linkedin', provider: 'linkedin', account: '', refreshMinutes: null, meta: {} }],
    projects: [],
  } as unknown as StateDocument;
  const query = { projectId: 'prj_gone', metric: 'likes', kind: 'list', range: '7d', dimension: 'posts' } as const;

  test('keeps the names of a provider that breaks its metric down so', () => {
    expect(dimensionName(d, query)).toBe('Top posts');
    expect(metricName(d, query)).toBe('Likes');
    expect(metricName(d, { ...query, kind: 'total', dimension: undefined })).toBe('Reactions');
  });
});

describe('projectLabel', () => {
  test.each([
    ['ShipFast Weekly', 'Kit (ConvertKit)', 'ShipFast Weekly \u00b7 Kit (ConvertKit)'],
    ['acme.example', 'Plausible', 'acme.example \u00b7 Plausible'],
    ['Claude Code', 'Claude Code usage', 'Claude Code'],
    ['acme.example', undefined, 'acme.example'],
  ])('%s of %s reads %s', (project, provider, label) => {
    expect(projectLabel(project, provider)).toBe(label);
  });
});

describe('projectChoiceLabel', () => {
  const twoOfAKind = {
    providers: [provider('plausible', []), provider('github', [])].map((p) => ({ ...p, name: p.id === 'github' ? 'GitHub' : 'Plausible' })),
    sources: [
      { id: 'src_p1', provider: 'plausible', account: 'Work', refreshMinutes: null, meta: {} },
      { id: 'src_p2', provider: 'plausible', account: 'Home', refreshMinutes: null, meta: {} },
      { id: 'src_g1', provider: 'github', account: 'acme', refreshMinutes: null, meta: {} },
      { id: 'src_g2', provider: 'github', account: 'acme', refreshMinutes: null, meta: {} },
    ],
    projects: [
      ['prj_p1', 'src_p1', 'acme.example'],
      ['prj_p2', 'src_p2', 'acme.example'],
      ['prj_p3', 'src_p2', 'blog.example'],
      ['prj_g1', 'src_g1', 'acme/rocket'],
      ['prj_g2', 'src_g2', 'acme/rocket'],
    ].map(([id, sourceId, name]) => ({ id, sourceId, externalId: id, name, color: '#fff', enabled: true })),
  } as unknown as StateDocument;

  test.each([
    ['prj_p1', 'acme.example \u00b7 Plausible \u00b7 Work'],
    ['prj_p2', 'acme.example \u00b7 Plausible \u00b7 Home'],
    ['prj_p3', 'blog.example \u00b7 Plausible'],
    ['prj_g1', 'acme/rocket \u00b7 GitHub \u00b7 source 1'],
    ['prj_g2', 'acme/rocket \u00b7 GitHub \u00b7 source 2'],
  ])('%s reads %s', (id, label) => {
    expect(projectChoiceLabel(twoOfAKind, twoOfAKind.projects.find((p) => p.id === id)!)).toBe(label);
  });
});
