// Which dashboard a screen shows, by the same rule as the native side.
import type { Dashboard, DisplayInfo, Settings } from './types';

type DisplaySettings = Pick<Settings, 'displays' | 'defaultDashboard'>;

// The display's entry in the map; "off" shows nothing; an empty entry or one that names no saved
// dashboard falls back to the default dashboard, else to the smallest saved id.
export function dashboardIdForDisplay(
  settings: DisplaySettings,
  dashboards: readonly Pick<Dashboard, 'id'>[],
  displayKey: string,
): string | null {
  const ids = new Set(dashboards.map((d) => d.id));
  const entry = Object.prototype.hasOwnProperty.call(settings.displays ?? {}, displayKey)
    ? settings.displays[displayKey]
    : '';
  if (entry === 'off') return null;
  if (entry && ids.has(entry)) return entry;
  if (settings.defaultDashboard && ids.has(settings.defaultDashboard)) return settings.defaultDashboard;
  let smallest: string | null = null;
  for (const id of ids) {
    if (smallest === null || id < smallest) smallest = id;
  }
  return smallest;
}

export function dashboardForDisplay<D extends Pick<Dashboard, 'id'>>(
  settings: DisplaySettings,
  dashboards: readonly D[],
  displayKey: string,
): D | null {
  const id = dashboardIdForDisplay(settings, dashboards, displayKey);
  return id === null ? null : (dashboards.find((d) => d.id === id) ?? null);
}

export function findDisplay(displays: readonly (DisplayInfo | null)[], key: string): DisplayInfo | null {
  return displays.find((d): d is DisplayInfo => d !== null && d.key === key) ?? null;
}

// The wallpaper is hidden everywhere while paused or at the privacy level "hidden".
export function wallpaperHidden(settings: Pick<Settings, 'paused' | 'privacy'>): boolean {
  return settings.paused === true || settings.privacy === 'hidden';
}
