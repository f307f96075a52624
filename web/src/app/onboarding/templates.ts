// Dashboard templates: layouts without data bindings. A template widget names the project it
// shows by a slot ("web:1", "stripe:2", "any:1") and what it shows by query specs, whose metrics
// are candidates tried in order against the provider's description ("*" takes the provider's next
// metric that fits). Binding a template gives slots projects and specs metrics.
//
// Built-in templates are written per provider family; the user's own templates come from the
// state document's "userTemplates" and use the same members.
import { KINDS } from '../../query';
import { WIDGET_TYPES, type QueryKind, type Widget, type WidgetType } from '../../types';

export interface QuerySpec {
  metrics: string[];
  kind: QueryKind;
  range: string;
  // Lists only: candidate dimensions, "*" for any that breaks the metric down.
  dimensions?: string[];
}

// A template widget: a dashboard widget without queries or project ids, with slots and specs.
export type TemplateWidget = Omit<Widget, 'queries' | 'projectId' | 'projects'> & { specs?: QuerySpec[] };

export interface Template {
  id: string;
  name: string;
  description: string;
  // Built-in templates suit the providers of these families; empty suits every provider.
  families: string[];
  builtIn: boolean;
  // Offered only when the user has this many projects to bind.
  minProjects?: number;
  // Built-in widgets are placed in order where they fit; a user's keep their own places.
  flow: boolean;
  theme?: string;
  widgets: TemplateWidget[];
}

export const FAMILIES: Record<string, readonly string[]> = {
  web: [
    'ga4',
    'firebase',
    'plausible',
    'umami',
    'fathom',
    'simpleanalytics',
    'clarity',
    'posthog',
    'mixpanel',
    'amplitude',
    'vercel',
    'cloudflare',
  ],
  search: ['gsc', 'bing'],
  revenue: ['stripe', 'dodo', 'polar', 'lemonsqueezy', 'paddle', 'gumroad', 'revenuecat', 'appstore', 'googleplay'],
  ai: ['claude', 'codex', 'openai', 'anthropic', 'openrouter', 'cursor'],
};

export function familyOf(provider: string): string | null {
  for (const [family, members] of Object.entries(FAMILIES)) if (members.includes(provider)) return family;
  return null;
}

const spec = (metrics: string | string[], kind: QueryKind, range: string, dimensions?: string[]): QuerySpec => {
  const s: QuerySpec = { metrics: Array.isArray(metrics) ? metrics : [metrics], kind, range };
  if (dimensions) s.dimensions = dimensions;
  return s;
};

function w(type: WidgetType, width: number, height: number, slot: string | null, specs: QuerySpec[], extra: Partial<TemplateWidget> = {}): TemplateWidget {
  const widget: TemplateWidget = { type, x: 0, y: 0, w: width, h: height, ...extra };
  if (slot) widget.slot = slot;
  if (specs.length > 0) widget.specs = specs;
  return widget;
}

export const BUILT_IN_TEMPLATES: readonly Template[] = [
  {
    id: 'builtin-overview',
    name: 'Overview',
    description: 'The main figures of a project, its trend and its top list.',
    families: [],
    builtIn: true,
    flow: true,
    widgets: [
      w('stat', 6, 3, 'any:1', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:1', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:1', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:1', [spec('*', 'total', '7d')]),
      w('trend', 16, 5, 'any:1', [spec('*', 'series', '28d')]),
      w('live', 8, 5, 'any:1', [spec('*', 'realtime', 'today')]),
      w('list', 8, 6, 'any:1', [spec('*', 'list', '7d', ['*'])]),
      w('tokens', 8, 6, 'any:1', [spec('*', 'limit', 'today')]),
      w('clock', 8, 6, null, []),
    ],
  },
  {
    id: 'builtin-focus',
    name: 'Focus',
    description: 'One big figure with its trend, and the time.',
    families: [],
    builtIn: true,
    flow: true,
    widgets: [
      w('stat', 8, 7, 'any:1', [spec('*', 'total', '30d')]),
      w('trend', 16, 14, 'any:1', [spec('*', 'series', '30d')]),
      w('clock', 8, 7, null, []),
    ],
  },
  {
    id: 'builtin-compare',
    name: 'Side by side',
    description: 'Several projects next to each other, with a table across them.',
    families: [],
    builtIn: true,
    minProjects: 2,
    flow: true,
    widgets: [
      w('stat', 6, 3, 'any:1', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:2', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:3', [spec('*', 'total', '7d')]),
      w('stat', 6, 3, 'any:4', [spec('*', 'total', '7d')]),
      {
        ...w('table', 24, 5, null, [spec('*', 'total', '7d'), spec('*', 'total', '7d'), spec('*', 'total', '7d')]),
        slots: ['any:1', 'any:2', 'any:3', 'any:4', 'any:5', 'any:6'],
        title: 'All projects',
      },
      w('trend', 12, 6, 'any:1', [spec('*', 'series', '28d')]),
      w('trend', 12, 6, 'any:2', [spec('*', 'series', '28d')]),
    ],
  },
  {
    id: 'builtin-website',
    name: 'Website',
    description: 'Visitors, views and sessions, who is on the site now and the top pages.',
    families: ['web'],
    builtIn: true,
    flow: true,
    widgets: [
      w('stat', 6, 3, 'web:1', [spec(['visitors', 'users'], 'total', '7d')]),
      w('stat', 6, 3, 'web:1', [spec(['pageviews', 'views'], 'total', '7d')]),
      w('stat', 6, 3, 'web:1', [spec(['visits', 'sessions'], 'total', '7d')]),
      w('stat', 6, 3, 'web:1', [spec(['bounce_rate', 'engagement_rate', 'visit_duration', 'avg_duration'], 'total', '7d')]),
      w('trend', 16, 5, 'web:1', [spec(['visitors', 'users', 'pageviews', 'views'], 'series', '28d')]),
      w('live', 8, 5, 'web:1', [spec(['visitors', 'users', 'active_users', '*'], 'realtime', 'today')]),
      w('list', 12, 6, 'web:1', [spec(['pageviews', 'views', 'visitors', 'users'], 'list', '7d', ['pages', '*'])], {
        title: 'Top pages',
      }),
      w('list', 12, 6, 'web:1', [spec(['visitors', 'users', 'sessions'], 'list', '7d', ['sources', 'referrers', 'countries', '*'])]),
    ],
  },
  {
    id: 'builtin-revenue',
    name: 'Revenue',
    description: 'Monthly recurring revenue, sales, customers and the revenue trend.',
    families: ['revenue'],
    builtIn: true,
    flow: true,
    widgets: [
      w('stat', 6, 3, 'revenue:1', [spec('mrr', 'total', 'today')]),
      w('stat', 6, 3, 'revenue:1', [spec(['gross_volume', 'revenue', 'sales', 'net_volume'], 'total', '30d')]),
      w('stat', 6, 3, 'revenue:1', [spec(['new_customers', 'customers', 'orders'], 'total', '30d')]),
      w('stat', 6, 3, 'revenue:1', [spec(['active_subscriptions', 'subscriptions', 'orders'], 'total', 'today')]),
      w('trend', 16, 11, 'revenue:1', [spec(['gross_volume', 'revenue', 'sales', 'net_volume', '*'], 'series', '90d')]),
      w('list', 8, 11, 'revenue:1', [spec(['gross_volume', 'revenue', 'sales', '*'], 'list', '30d', ['products', '*'])]),
    ],
  },
  {
    id: 'builtin-ai',
    name: 'AI usage',
    description: 'Tokens and cost this week, usage limits, the daily trend and the models used.',
    families: ['ai'],
    builtIn: true,
    flow: true,
    widgets: [
      // A week rather than today: a first dashboard opened in the morning still has figures.
      w(
        'tokens',
        8,
        7,
        'ai:1',
        [spec(['tokens', '*'], 'total', '7d'), spec(['cost', '*'], 'total', '7d'), spec(['tokens', '*'], 'limit', 'today')],
        { title: 'Usage' },
      ),
      w('trend', 16, 7, 'ai:1', [spec(['tokens', '*'], 'series', '28d')]),
      w('list', 16, 7, 'ai:1', [spec(['tokens', 'cost', '*'], 'list', '7d', ['models', '*'])]),
      w('stat', 8, 3, 'ai:1', [spec(['cost', '*'], 'total', '30d')]),
      w('stat', 8, 4, 'ai:1', [spec(['messages', 'requests', '*'], 'total', '7d')]),
    ],
  },
  {
    id: 'builtin-search',
    name: 'Search',
    description: 'Clicks, impressions, click rate and average position, with the top queries.',
    families: ['search'],
    builtIn: true,
    flow: true,
    widgets: [
      w('stat', 6, 3, 'search:1', [spec('clicks', 'total', '28d')]),
      w('stat', 6, 3, 'search:1', [spec('impressions', 'total', '28d')]),
      w('stat', 6, 3, 'search:1', [spec('ctr', 'total', '28d')]),
      w('stat', 6, 3, 'search:1', [spec('position', 'total', '28d')]),
      w('trend', 16, 11, 'search:1', [spec(['clicks', 'impressions', '*'], 'series', '28d')]),
      w('list', 8, 11, 'search:1', [spec(['clicks', 'impressions', '*'], 'list', '28d', ['queries', '*'])], {
        title: 'Top queries',
      }),
    ],
  },
];

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

function readSpec(v: unknown): QuerySpec | null {
  if (v === null || typeof v !== 'object') return null;
  const s = v as Record<string, unknown>;
  const metrics = isText(s.metrics) ? [s.metrics] : Array.isArray(s.metrics) ? s.metrics.filter(isText) : [];
  if (metrics.length === 0 || !isText(s.kind) || !(KINDS as readonly string[]).includes(s.kind) || !isText(s.range)) return null;
  const out: QuerySpec = { metrics, kind: s.kind as QueryKind, range: s.range };
  if (Array.isArray(s.dimensions)) out.dimensions = s.dimensions.filter(isText);
  return out;
}

// A template widget from a file: a known type inside the grid; project bindings are dropped.
function readWidget(v: unknown): TemplateWidget | null {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  const { queries: _q, projectId: _p, projects: _ps, specs, ...rest } = v as Record<string, unknown>;
  if (!(WIDGET_TYPES as readonly unknown[]).includes(rest.type)) return null;
  if (![rest.x, rest.y, rest.w, rest.h].every((n) => typeof n === 'number' && Number.isInteger(n))) return null;
  const widget = { ...rest } as unknown as TemplateWidget;
  if (!isText(widget.slot)) delete widget.slot;
  if (!Array.isArray(widget.slots) || !widget.slots.every(isText)) delete widget.slots;
  if (Array.isArray(specs)) {
    const list = specs.map(readSpec).filter((s): s is QuerySpec => s !== null);
    if (list.length > 0) widget.specs = list;
  }
  return widget;
}

// One of the user's templates as the state document carries it; null when it is unusable.
export function readUserTemplate(v: unknown): Template | null {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  const t = v as Record<string, unknown>;
  if (!isText(t.id) || t.id === '' || !Array.isArray(t.widgets)) return null;
  const widgets = t.widgets.map(readWidget).filter((x): x is TemplateWidget => x !== null);
  const template: Template = {
    id: t.id,
    name: isText(t.name) && t.name.trim() ? t.name : 'Untitled template',
    description: isText(t.description) ? t.description : '',
    families: [],
    builtIn: false,
    flow: false,
    widgets,
  };
  if (isText(t.theme)) template.theme = t.theme;
  return template;
}

// The templates that suit projects of these providers (one entry per project): the built-in ones
// of their families and the general ones, then the user's own.
export function templatesFor(providers: readonly string[], userTemplates: readonly unknown[]): Template[] {
  const families = new Set(providers.map(familyOf).filter((f): f is string => f !== null));
  const builtIn = BUILT_IN_TEMPLATES.filter(
    (t) =>
      (t.families.length === 0 || t.families.some((f) => families.has(f))) && providers.length >= (t.minProjects ?? 1),
  );
  // A family's own layout first: it knows that family's metrics.
  builtIn.sort((a, b) => Number(a.families.length === 0) - Number(b.families.length === 0));
  const user = userTemplates.map(readUserTemplate).filter((t): t is Template => t !== null);
  return [...builtIn, ...user];
}
