// Global hot-key texts: modifier words and one key joined by "+", read the way the native side
// registers them. A text that does not read is stored as typed but never works, so the page says
// why before it is saved.

// Modifier words and the key each stands for; "cmd" is the Super (Windows) key on this computer.
const MODIFIERS: Record<string, string> = {
  cmd: 'Super',
  shift: 'Shift',
  alt: 'Alt',
  opt: 'Alt',
  ctrl: 'Ctrl',
};

const KEYS = new Set([...'abcdefghijklmnopqrstuvwxyz', 'space', 'f13', 'f14', 'f15']);

const ORDER = ['Ctrl', 'Alt', 'Shift', 'Super'];

export interface HotKey {
  key: string;
  // Modifier names in a fixed order, each once.
  modifiers: string[];
}

// The combination a text gives, or null when it gives none: the last piece that is not a modifier
// decides the key, and a piece outside the key table clears it.
export function parseHotKey(text: string): HotKey | null {
  const mods = new Set<string>();
  let key: string | null = null;
  for (const piece of text.toLowerCase().split('+')) {
    if (piece === '') continue;
    const mod = MODIFIERS[piece];
    if (mod) mods.add(mod);
    else key = KEYS.has(piece) ? piece : null;
  }
  if (key === null || mods.size === 0) return null;
  return { key, modifiers: ORDER.filter((m) => mods.has(m)) };
}

// Why a text gives no combination, or null when it gives one. An empty text switches the hot key
// off, which is allowed.
export function hotKeyProblem(text: string): string | null {
  if (text.trim() === '') return null;
  if (/\s/.test(text)) return 'Leave out spaces: write the combination like ctrl+alt+cmd+d.';
  const pieces = text.toLowerCase().split('+').filter(Boolean);
  if (!pieces.some((p) => MODIFIERS[p])) return 'Add at least one of ctrl, alt, shift or cmd.';
  const last = [...pieces].reverse().find((p) => !MODIFIERS[p]);
  if (last === undefined) return 'Add a key: a letter, space, f13, f14 or f15.';
  if (!KEYS.has(last)) return `"${last}" cannot be used as the key. Use a letter, space, f13, f14 or f15.`;
  return null;
}

// How the combination reads on the keyboard: "Ctrl+Alt+Super+D".
export function hotKeyLabel(text: string): string {
  const hk = parseHotKey(text);
  if (!hk) return '';
  const key = hk.key.length === 1 ? hk.key.toUpperCase() : hk.key === 'space' ? 'Space' : hk.key.toUpperCase();
  return [...hk.modifiers, key].join('+');
}
