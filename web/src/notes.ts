// The line under a card's figures: what their connectors say of them. A card of several metrics (a
// table, AI usage) names the metric a note is about, unless every metric it shows says the same; a
// card of one metric names it in its title already.

export interface FigureNote {
  // The metric's name as the card shows it.
  metric: string;
  note: string | undefined;
}

export function noteLine(figures: readonly FigureNote[]): string {
  const metrics = new Set(figures.map((f) => f.metric));
  const about = new Map<string, string[]>();
  for (const { metric, note } of figures) {
    const text = note?.trim();
    if (!text) continue;
    const names = about.get(text) ?? [];
    if (!names.includes(metric)) names.push(metric);
    about.set(text, names);
  }
  return [...about].map(([text, names]) => (names.length === metrics.size ? text : `${names.join(', ')}: ${text}`)).join(' ');
}
