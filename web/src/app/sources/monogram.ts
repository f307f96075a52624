// The mark of a provider without a picture: two letters and a hue of its own, so the many names
// that start alike ("Claude Code", "Codex", "Cursor", "Cloudflare") still tell apart at a glance.

// Words that say what a source is rather than which one it is.
const GENERIC = new Set(['usage', 'analytics', 'api', 'the']);

export function monogram(name: string): string {
  // A name in brackets is another name of the same provider ("Kit (ConvertKit)"), and marks of
  // punctuation are no letters.
  const words = name
    .replace(/\([^)]*\)/g, ' ')
    .split(/\s+/)
    .map((w) => w.replace(/[^\p{L}\p{N}]/gu, ''))
    .filter((w) => w && !GENERIC.has(w.toLowerCase()));
  const first = [...(words[0] ?? name.trim())];
  if (first.length === 0) return '?';
  const second = words.length > 1 ? [...words[1]!][0] : first[1];
  return (first[0]!.toUpperCase() + (second ?? '')).trim();
}

// A hue from the provider's id, the same on every start.
export function markHue(id: string): number {
  let h = 0;
  for (const c of id) h = (h * 31 + (c.codePointAt(0) ?? 0)) % 360;
  return h;
}
