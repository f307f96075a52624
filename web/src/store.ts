// The page's global state: the last state document and, per result key, the last result. A
// snapshot only touches the signals of results that changed, so only their widgets draw again.
import { batch, computed, signal, type ReadonlySignal, type Signal } from '@preact/signals';
import { pickLocale, type FormatContext } from './format';
import { privacyLevel } from './privacy';
import type { PageName, QueryResult, Snapshot, SourceStatus, StateDocument } from './types';

export const state = signal<StateDocument | null>(null);
// Whether the page can be seen; the native side says false while its window is covered or the
// screens sleep.
export const visible = signal(true);
// The version of the desktop picture a wallpaper page paints itself; null while the native side
// paints it under a see-through page.
export const desktopPicture = signal<number | null>(null);
// True while a starting wallpaper page holds back its first cards for the pictures under them.
export const cardsAwaitPictures = signal(false);
// The page of the application window.
export const page = signal<PageName>('dashboard');
// Why the page could not reach the native side, when it could not.
export const bridgeError = signal<string | null>(null);
export const sourceStatuses = signal<Record<string, SourceStatus>>({});

const results = new Map<string, Signal<QueryResult | undefined>>();
const signatures = new Map<string, string>();
let statusesSignature = '';
let lastAt = Number.NEGATIVE_INFINITY;

// What a result shows: everything but the time it was made.
function signature(r: QueryResult): string {
  return JSON.stringify({ ...r, asOf: 0 });
}

export function resultSignal(key: string): ReadonlySignal<QueryResult | undefined> {
  let s = results.get(key);
  if (!s) {
    s = signal<QueryResult | undefined>(undefined);
    results.set(key, s);
  }
  return s;
}

// Every result the page holds now, by query key.
export function heldResults(): [string, QueryResult][] {
  const out: [string, QueryResult][] = [];
  for (const [key, s] of results) if (s.value !== undefined) out.push([key, s.value]);
  return out;
}

function isSnapshot(v: unknown): v is Snapshot {
  if (v === null || typeof v !== 'object') return false;
  const s = v as Partial<Snapshot>;
  return typeof s.results === 'object' && s.results !== null && typeof s.sources === 'object' && s.sources !== null;
}

// Applies a snapshot unless an earlier-taken one arrives after a later one (a state document built
// before the last pushed snapshot carries the older one).
export function applySnapshot(v: unknown): void {
  if (!isSnapshot(v)) return;
  const at = typeof v.at === 'number' && Number.isFinite(v.at) ? v.at : 0;
  if (at < lastAt) return;
  lastAt = at;
  batch(() => {
    const seen = new Set<string>();
    for (const [key, result] of Object.entries(v.results)) {
      if (result === null || typeof result !== 'object') continue;
      seen.add(key);
      const sig = signature(result);
      if (signatures.get(key) === sig) continue;
      signatures.set(key, sig);
      (resultSignal(key) as Signal<QueryResult | undefined>).value = result;
    }
    for (const key of [...signatures.keys()]) {
      if (seen.has(key)) continue;
      signatures.delete(key);
      (resultSignal(key) as Signal<QueryResult | undefined>).value = undefined;
    }
    const statuses = JSON.stringify(v.sources);
    if (statuses !== statusesSignature) {
      statusesSignature = statuses;
      sourceStatuses.value = v.sources;
    }
  });
}

export function applyState(doc: unknown): void {
  if (doc === null || typeof doc !== 'object') return;
  const d = doc as StateDocument;
  batch(() => {
    state.value = d;
    applySnapshot(d.snapshot);
  });
}

// Forgets every result; for tests that start from a clean page.
export function resetResults(): void {
  results.clear();
  signatures.clear();
  statusesSignature = '';
  lastAt = Number.NEGATIVE_INFINITY;
  sourceStatuses.value = {};
}

export const privacy = computed(() => privacyLevel(state.value?.settings?.privacy));

export const formatContext = computed<FormatContext>(() => {
  const doc = state.value;
  return {
    locale: pickLocale(doc?.settings?.numberLocale, doc?.system?.locale),
    currency: doc?.settings?.currency || doc?.system?.currency || 'USD',
  };
});

export interface Look {
  dark: boolean;
  contrast: boolean;
  reduceMotion: boolean;
  reduceTransparency: boolean;
}

// The application window follows the appearance setting; wallpapers follow the system.
export const look = computed<Look>(() => {
  const doc = state.value;
  const system = doc?.system;
  const systemDark = system?.dark ?? true;
  let dark = systemDark;
  if (doc?.mode === 'app') {
    const appearance = doc.settings?.appearance;
    dark = appearance === 'dark' ? true : appearance === 'system' ? systemDark : false;
  }
  return {
    dark,
    contrast: system?.increaseContrast === true,
    reduceMotion: system?.reduceMotion === true || doc?.settings?.animate === false,
    reduceTransparency: system?.reduceTransparency === true,
  };
});
