// Figures that tell how things stand rather than how much happened over a range: a repository's
// stars, a list's subscribers, MRR. A provider answers them as they are when it is read, whatever
// range the query names, so a single such figure is never labelled with that range. A series of one
// still spans its range (the points kept day by day), and keeps it.
import { projectById, providerOfProject } from './catalog';
import { RANGES, rangeLabel } from './query';
import type { Query, Range, StateDocument } from './types';

const SUBSCRIPTIONS = ['mrr', 'active_subscriptions'];
const ACCOUNT = ['followers', 'following'];

const STATE_METRICS: Record<string, readonly string[]> = {
  github: ['stars', 'forks', 'watchers', 'open_issues', 'open_prs'],
  producthunt: ['votes', 'comments', 'reviews', 'rating', 'daily_rank', 'weekly_rank'],
  youtube: ['subscribers'],
  beehiiv: ['subscribers'],
  brevo: ['subscribers'],
  convertkit: ['subscribers'],
  stripe: SUBSCRIPTIONS,
  polar: SUBSCRIPTIONS,
  dodo: SUBSCRIPTIONS,
  paddle: SUBSCRIPTIONS,
  lemonsqueezy: SUBSCRIPTIONS,
  // Its 28-day counts name their own window, which is not the query's.
  revenuecat: [...SUBSCRIPTIONS, 'active_trials', 'new_customers', 'active_users'],
  instagram: [...ACCOUNT, 'posts'],
  x: [...ACCOUNT, 'posts'],
  tiktok: [...ACCOUNT, 'likes', 'videos'],
  linkedin: ['followers'],
  openrouter: ['balance', 'credits_used', 'credits_total'],
  cursor: ['cycle_spend', 'on_demand_spend'],
  sentry: ['unresolved_issues'],
  supabase: ['services_unhealthy', 'disk_used', 'disk_used_percent'],
  betterstack: ['monitors_down'],
  uptimerobot: ['monitors_down'],
};

// Figures a provider answers over a window of its own whatever range the query names, their note
// saying which: Better Stack keeps a monitor's response times for the last 24 hours only. No range
// is offered for them and none is named in their title, so title and note never disagree.
const OWN_WINDOW_METRICS: Record<string, readonly string[]> = {
  betterstack: ['response_time'],
};

export function isStateFigure(providerId: string | undefined, metric: string): boolean {
  return providerId !== undefined && (STATE_METRICS[providerId]?.includes(metric) ?? false);
}

export function hasOwnWindow(providerId: string | undefined, metric: string): boolean {
  return providerId !== undefined && (OWN_WINDOW_METRICS[providerId]?.includes(metric) ?? false);
}

// The ranges the editor offers for a figure of a provider's metric.
export function rangeChoices(providerId: string | undefined, metric: string): readonly Range[] {
  return hasOwnWindow(providerId, metric) ? [] : RANGES;
}

// The range a card's title names: that of its first figure counted over a range. A live figure,
// limit windows, single state figures and figures of a window of their own have none.
export function titleRange(doc: StateDocument, queries: readonly Query[]): string {
  const ranged = queries.find((q) => {
    if (q.kind === 'realtime' || q.kind === 'limit') return false;
    const providerId = providerOfProject(doc, projectById(doc, q.projectId))?.id;
    if (hasOwnWindow(providerId, q.metric)) return false;
    return q.kind !== 'total' || !isStateFigure(providerId, q.metric);
  });
  return ranged ? rangeLabel(ranged.range) : '';
}
