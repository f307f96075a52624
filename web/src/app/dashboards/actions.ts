// The requests of the dashboards page. Each runs through act(), so a refusal becomes the notice
// line, and on success brings the page's state document up to date (see localState.ts).
import { signal } from '@preact/signals';
import { call } from '../../bridge';
import { dashboardProblem } from '../../editor/validate';
import { formatContext, state } from '../../store';
import type { Dashboard } from '../../types';
import { act, notice } from '../notice';
import { differsForExport, forExport } from './portable';
import { withAssignment, withDefault, withoutDashboard, withoutTemplate, withSaved, withTemplate } from './localState';

// The dashboard shown on this page; null follows the default.
export const selectedDashboard = signal<string | null>(null);

// What the last action did, for the line under the page's title; failures go to the notice.
export const status = signal<string | null>(null);

function patch(fn: (doc: NonNullable<typeof state.value>) => NonNullable<typeof state.value>): void {
  const doc = state.value;
  if (doc) state.value = fn(doc);
}

// A request answers null when it worked; act() gives undefined when it failed.
async function ok(work: () => Promise<unknown>): Promise<boolean> {
  status.value = null;
  return (await act(work)) !== undefined;
}

export async function saveDashboard(d: Dashboard): Promise<boolean> {
  const problem = dashboardProblem(d);
  if (problem) {
    notice.value = problem;
    return false;
  }
  if (!(await ok(() => call('saveDashboard', d)))) return false;
  patch((doc) => withSaved(doc, d, formatContext.value.locale));
  return true;
}

export async function deleteDashboard(id: string): Promise<void> {
  if (!(await ok(() => call('deleteDashboard', { id })))) return;
  patch((doc) => withoutDashboard(doc, id));
  if (selectedDashboard.value === id) selectedDashboard.value = null;
}

export async function assignDisplay(display: string, dashboard: string): Promise<void> {
  if (await ok(() => call('assignDisplay', { display, dashboard }))) patch((doc) => withAssignment(doc, display, dashboard));
}

export async function makeDefault(id: string): Promise<void> {
  if (await ok(() => call('setSettings', { defaultDashboard: id }))) patch((doc) => withDefault(doc, id));
}

// A saved dashboard whose widgets do not yet carry their figures as specs and their projects' ids
// is saved with them first, so the file keeps what each widget shows and from which project.
export async function exportDashboard(d: Dashboard): Promise<void> {
  const doc = state.value;
  if (doc && differsForExport(d, doc) && !(await saveDashboard(forExport(d, doc)))) return;
  const answer = await act(() => call('exportDashboard', { id: d.id }));
  if (answer?.saved) status.value = `\u201c${d.name}\u201d was exported.`;
}

export async function saveTemplate(t: Dashboard): Promise<boolean> {
  if (!(await ok(() => call('saveTemplate', { template: t })))) return false;
  patch((doc) => withTemplate(doc, t));
  status.value = `Saved the template \u201c${t.name}\u201d.`;
  return true;
}

export async function deleteTemplate(id: string): Promise<void> {
  if (await ok(() => call('deleteTemplate', { id }))) patch((doc) => withoutTemplate(doc, id));
}

// A dashboard file the user picks; null when the user cancelled or the file was refused.
export async function importDashboard(): Promise<Dashboard | null> {
  status.value = null;
  const answer = await act(() => call('importDashboard'));
  return answer?.dashboard ?? null;
}

// The file name of a picture the user picks, as the native side stored it; null when cancelled.
// Only a plain file name is taken: it goes into /user-image/ addresses.
export async function pickImage(): Promise<string | null> {
  const answer = await act(() => call('pickImage'));
  const name = answer?.name;
  return typeof name === 'string' && /^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$/.test(name) ? name : null;
}
