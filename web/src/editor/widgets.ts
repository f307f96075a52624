// New widgets: their names in the editor and what a freshly added one shows, so it draws figures
// at once instead of an empty card.
import type { Cell } from '../grid';
import { providerFor } from '../projectFigures';
import { newId } from '../app/onboarding/binding';
import type { Project, ProviderInfo, QueryKind, StateDocument, WidgetType } from '../types';
import { bindWidget, fitFigure, metricChoices, takesData, TYPE_KINDS, type EditedWidget, type Figure } from './binding';

export const TYPE_LABELS: Record<WidgetType, string> = {
  stat: 'Figure',
  trend: 'Trend',
  live: 'Live',
  list: 'Top list',
  table: 'Table',
  tokens: 'AI usage',
  goal: 'Goal',
  clock: 'Clock',
  note: 'Note',
  art: 'Picture',
};

export const TYPE_HINTS: Record<WidgetType, string> = {
  stat: 'One big figure with its change',
  trend: 'A daily chart over the range',
  live: 'A figure that updates as it happens',
  list: 'The top rows of a breakdown',
  table: 'Several figures side by side',
  tokens: 'Tokens, cost and usage limits',
  goal: 'Progress toward a target',
  clock: 'The time in any zone',
  note: 'Your own words',
  art: 'A picture or a quiet pattern',
};

export const DEFAULT_RANGE: Record<WidgetType, string> = {
  stat: '7d',
  trend: '28d',
  live: 'today',
  list: '7d',
  table: '30d',
  tokens: 'today',
  goal: '30d',
  clock: '7d',
  note: '7d',
  art: '7d',
};

// The open figures a new widget of a type starts with: each becomes one of the provider's metrics.
export function startFigures(type: WidgetType): (Figure | null)[] {
  const open = (kind: QueryKind): Figure => ({ metric: '', kind, range: DEFAULT_RANGE[type] });
  if (type === 'tokens') return [open('total'), open('total'), open('limit')];
  if (type === 'table') return [open('total'), open('total')];
  return TYPE_KINDS[type].length > 0 ? [null] : [];
}

// Figures made to fit a provider, each a different metric where the provider has enough.
export function fitFigures(figures: readonly (Figure | null)[], provider: ProviderInfo | undefined, type: WidgetType): Figure[] {
  const taken = new Set<string>();
  const out: Figure[] = [];
  for (const f of figures) {
    const fitted = fitFigure(f, provider, type, DEFAULT_RANGE[type], taken);
    if (fitted && !out.some((o) => o.metric === fitted.metric && o.kind === fitted.kind)) {
      out.push(fitted);
      taken.add(fitted.metric);
    }
  }
  return out;
}

// The tracked projects whose provider has something this widget type can draw.
export function projectChoices(doc: StateDocument, type: WidgetType): Project[] {
  return doc.projects.filter((p) => p.enabled && metricChoices(providerFor(doc, p), type).length > 0);
}

// A new widget in a cell, showing the first project that has something for it.
export function newWidget(type: WidgetType, cell: Cell, doc: StateDocument): EditedWidget {
  const widget: EditedWidget = { id: newId('w'), type, ...cell };
  if (type === 'note') widget.text = '';
  if (!takesData(type)) return widget;
  const choices = projectChoices(doc, type);
  // Usage limits are what sets an AI tool apart from any other source of token counts.
  const limited = type === 'tokens' ? choices.find((p) => metricChoices(providerFor(doc, p), type, 'limit').length > 0) : undefined;
  const project = limited ?? choices[0];
  if (!project) return bindWidget(widget, [], [], type === 'table');
  const provider = providerFor(doc, project);
  const figures = fitFigures(startFigures(type), provider, type);
  if (type !== 'table') return bindWidget(widget, [project.id], figures, false);
  // A table starts by comparing the projects of one provider.
  const siblings = choices
    .filter((p) => providerFor(doc, p)?.id === provider?.id)
    .slice(0, 4)
    .map((p) => p.id);
  return bindWidget(widget, siblings, figures.filter((f) => f.kind === 'total'), true);
}
