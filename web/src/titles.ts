// The title of a breakdown: what its rows are and what they are measured by ("Top referrers by
// views", "Tokens by model"), so a list never reads as its metric alone.
function lowerFirst(text: string): string {
  // Keep names that start with a capital abbreviation ("MRR", "API requests") as they are.
  return /^\p{Lu}\p{Ll}/u.test(text) ? text.charAt(0).toLocaleLowerCase() + text.slice(1) : text;
}

export function breakdownTitle(metric: string, dimension: string): string {
  const fold = (t: string) => t.trim().toLocaleLowerCase();
  const by = /^by\s+(.+)$/i.exec(dimension.trim());
  if (by) return `${metric} by ${by[1]}`;
  // A dimension named with its measure already ("Cost by line item", "Top events") says it all.
  if (/\sby\s/i.test(dimension) || fold(dimension).includes(fold(metric))) return dimension;
  return `${dimension} by ${lowerFirst(metric)}`;
}
