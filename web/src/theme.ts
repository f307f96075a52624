// Dashboard themes and colours. Colours that come from files (project colours, user themes) are
// accepted only in plain colour forms, so no value can make the page load anything.
import type { UserTheme } from './types';

export const PALETTE = [
  '#FF7A45',
  '#3FB6FF',
  '#7C5CFF',
  '#22C58B',
  '#F5B83D',
  '#FF5C8A',
  '#19C2C2',
  '#A3E635',
  '#F97316',
  '#8B9CF7',
  '#E879F9',
  '#F43F5E',
] as const;

const HEX = /^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const FUNC = /^(?:rgb|rgba|hsl|hsla)\(\s*[-0-9.%,\s/]+\)$/;

export function safeColor(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const v = value.trim();
  return HEX.test(v) || FUNC.test(v) ? v : null;
}

export function projectColor(color: unknown, fallbackIndex = 0): string {
  return safeColor(color) ?? PALETTE[((fallbackIndex % 12) + 12) % 12]!;
}

export interface ThemeStyle {
  id: string;
  // CSS custom properties set on the dashboard.
  vars: Record<string, string>;
  // Whether cards are translucent, so the native side should blur the desktop behind them.
  glass: boolean;
}

export const BUILT_IN_THEMES: readonly { id: string; name: string }[] = [
  { id: 'glass', name: 'Glass' },
  { id: 'solid', name: 'Solid' },
  { id: 'clear', name: 'Clear' },
];

function readUserTheme(value: unknown): UserTheme | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const t = value as Record<string, unknown>;
  return typeof t.id === 'string' && t.id !== '' ? (t as unknown as UserTheme) : null;
}

export function userThemes(values: readonly unknown[]): UserTheme[] {
  return values.map(readUserTheme).filter((t): t is UserTheme => t !== null);
}

function finite(v: unknown, lo: number, hi: number): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : null;
}

// The theme a dashboard names: a built-in one, else one of the user's, else the default glass.
export function resolveTheme(themeId: string | undefined, themes: readonly unknown[]): ThemeStyle {
  if (themeId === 'solid' || themeId === 'clear') return { id: themeId, vars: {}, glass: false };
  const user = themeId ? userThemes(themes).find((t) => t.id === themeId) : undefined;
  if (!user) return { id: 'glass', vars: {}, glass: true };
  const vars: Record<string, string> = {};
  const set = (name: string, v: string | null) => {
    if (v !== null) vars[name] = v;
  };
  set('--accent', safeColor(user.accent));
  set('--card-bg', safeColor(user.card));
  set('--text', safeColor(user.text));
  set('--muted', safeColor(user.muted));
  const radius = finite(user.radius, 0, 40);
  if (radius !== null) vars['--card-radius'] = `${radius}px`;
  return { id: 'user', vars, glass: user.glass !== false };
}
