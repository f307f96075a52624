// What the native side makes of a saved dashboard when it writes it to a file (queries dropped,
// projects named by slot, numbered in order of first appearance) and of a file it reads back (fresh
// ids, no queries or projects, no background picture), for tests of the page's export and import.
import type { Dashboard, StateDocument, Widget } from '../src/types';

export function nativeExport(d: Dashboard, doc: StateDocument): Dashboard {
  const slots = new Map<string, string>();
  const slotOf = (id: string) => {
    if (!slots.has(id)) {
      const project = doc.projects.find((p) => p.id === id);
      const provider = doc.sources.find((s) => s.id === project?.sourceId)?.provider ?? 'any';
      slots.set(id, `${provider}:${slots.size + 1}`);
    }
    return slots.get(id)!;
  };
  const widgets = (d.widgets ?? []).map((w) => {
    const { queries: _q, projectId, projects, ...rest } = w;
    const out: Widget = { ...rest };
    if (typeof projectId === 'string') out.slot = slotOf(projectId);
    else if (projectId !== undefined) out.projectId = projectId;
    if (Array.isArray(projects) && projects.every((p) => typeof p === 'string')) out.slots = projects.map(slotOf);
    else if (projects !== undefined) out.projects = projects;
    return out;
  });
  return { ...d, widgets, exported: { app: 'Morvilane', version: 1 } } as Dashboard;
}

export function nativeImport(file: Dashboard, id = 'dash_imported'): Dashboard {
  const { backgroundImage: _b, exported: _e, ...rest } = file as Dashboard & { backgroundImage?: string; exported?: unknown };
  const widgets = (Array.isArray(file.widgets) ? file.widgets : []).map((w, i) => {
    const { queries: _q, projectId: _p, projects: _ps, ...kept } = w;
    return { ...kept, id: `w_new${i}` };
  });
  return { ...rest, id, widgets };
}
