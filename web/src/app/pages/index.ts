// The pages of the application window, in sidebar order. A page is one component in this folder;
// the "navigate" event and the sidebar switch between them by name.
import type { FunctionComponent } from 'preact';
import type { PageName } from '../../types';
import { DashboardsPage } from './Dashboards';
import { HelpPage } from './Help';
import { SettingsPage } from './Settings';
import { SourcesPage } from './Sources';

export interface PageDef {
  name: PageName;
  label: string;
  icon: string;
  component: FunctionComponent;
}

export const PAGES: readonly PageDef[] = [
  { name: 'dashboard', label: 'Dashboards', icon: '\u25A6', component: DashboardsPage },
  { name: 'sources', label: 'Sources', icon: '\u25CE', component: SourcesPage },
  { name: 'settings', label: 'Settings', icon: '\u2699', component: SettingsPage },
  { name: 'help', label: 'Help', icon: '?', component: HelpPage },
];

export function isPageName(value: unknown): value is PageName {
  return PAGES.some((p) => p.name === value);
}

export function pageDef(name: PageName): PageDef {
  return PAGES.find((p) => p.name === name) ?? PAGES[0]!;
}
