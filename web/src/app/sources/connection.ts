// How a provider is connected, what a connect request answers and how the user's choice of
// projects goes back as "setProjects".
import type { Project, ProviderInfo, RemoteProject, SourceStatus, StateDocument, SystemInfo } from '../../types';
import { formFields } from './connectForm';

export type Route = 'key' | 'google' | 'local';

// The connection a connect request hands back: the new (or existing) source and its projects.
export interface Pending {
  sourceId: string;
  provider: string;
  account: string;
  projects: RemoteProject[];
  note: string;
  // Says the projects are not all the source has: a cap cut the listing short.
  listNote: string;
}

// Google providers whose sources share the sign-in of one account, so a second one can reuse it.
export const SHARED_SIGN_IN: readonly string[] = ['ga4', 'firebase', 'gsc'];

// The local tools: where the system says whether their logs exist, and the tool's own name (the
// catalogue names the source, "Codex usage"; the sentence about logs names the tool, "Codex").
const LOCAL_TOOLS: Record<string, { flag: keyof Pick<SystemInfo, 'claudeLogs' | 'codexLogs'>; tool: string }> = {
  claude: { flag: 'claudeLogs', tool: 'Claude Code' },
  codex: { flag: 'codexLogs', tool: 'Codex' },
};

export function route(provider: Pick<ProviderInfo, 'auth'>): Route {
  return provider.auth === 'oauth' ? 'google' : provider.auth === 'local' ? 'local' : 'key';
}

// What the user hands over to connect a provider, as the catalogue and the form say it: a key, a
// Google sign-in, nothing but this computer's logs, or, for a form that asks for no secret (npm,
// Substack), nothing at all: what everyone can read.
export type Access = Route | 'open';

export function access(provider: Pick<ProviderInfo, 'auth' | 'fields'>): Access {
  const r = route(provider);
  return r === 'key' && !formFields(provider).some((f) => f.secret) ? 'open' : r;
}

// Why a provider cannot be connected on this computer right now, or null when it can.
export function unavailable(
  provider: Pick<ProviderInfo, 'id' | 'auth'>,
  system: SystemInfo | undefined,
): string | null {
  const r = route(provider);
  if (r === 'local') {
    const local = LOCAL_TOOLS[provider.id];
    if (!local) return 'This source cannot be read on this computer.';
    if (system?.[local.flag] === true) return null;
    return `${local.tool} has not written any session logs on this computer yet.`;
  }
  if (r === 'google' && system?.googleReady !== true) return `${NEEDS_CLIENT} Add yours in Settings under Google client.`;
  return null;
}

// What a Google source without a client says during the introduction, which hides Settings: the
// client is set up beside the connect form instead.
export const NEEDS_CLIENT = 'Google sign-in needs a Google client.';
export const NEEDS_CLIENT_BELOW = `${NEEDS_CLIENT} Add yours below.`;

// The Google accounts already signed in whose sign-in a new source of `provider` can reuse.
export function reusableAccounts(doc: Pick<StateDocument, 'sources'>, provider: string): string[] {
  if (!SHARED_SIGN_IN.includes(provider)) return [];
  const accounts = doc.sources
    .filter((s) => SHARED_SIGN_IN.includes(s.provider) && typeof s.account === 'string' && s.account !== '')
    .map((s) => s.account);
  return [...new Set(accounts)];
}

// Whether a source's failure asks the user to sign in again (Google refused its tokens).
export function asksToSignInAgain(status: SourceStatus | undefined): boolean {
  return status?.state === 'error' && /sign in again/i.test(status.message ?? '');
}

// The reusable accounts whose sources ask for a new sign-in: connecting one of them opens Google's
// consent page rather than reusing the refused tokens.
export function accountsToSignInAgain(
  doc: Pick<StateDocument, 'sources'>,
  statuses: Record<string, SourceStatus>,
): Set<string> {
  return new Set(
    doc.sources
      .filter((s) => SHARED_SIGN_IN.includes(s.provider) && s.account && asksToSignInAgain(statuses[s.id]))
      .map((s) => s.account),
  );
}

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

// A remote project exactly as the native side decodes one: all four members, "meta" holding texts.
export function readRemoteProject(v: unknown): RemoteProject | null {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  const p = v as Record<string, unknown>;
  if (!isText(p.externalId) || !isText(p.name) || !isText(p.detail)) return null;
  const meta = p.meta;
  if (meta === null || typeof meta !== 'object' || Array.isArray(meta)) return null;
  if (!Object.values(meta).every(isText)) return null;
  return { externalId: p.externalId, name: p.name, detail: p.detail, meta: { ...(meta as Record<string, string>) } };
}

// Reads a list of remote projects; entries that would not decode are left out rather than
// spoiling the whole choice.
export function readRemoteProjects(v: unknown): RemoteProject[] {
  if (!Array.isArray(v)) return [];
  return v.map(readRemoteProject).filter((p): p is RemoteProject => p !== null);
}

// Reads the answer of "connectKey" and "connectGoogle"; null when it names no source.
export function readPending(v: unknown): Pending | null {
  if (v === null || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const source = r.source as Record<string, unknown> | null | undefined;
  if (!source || typeof source !== 'object' || !isText(source.id) || source.id === '') return null;
  return {
    sourceId: source.id,
    provider: isText(source.provider) ? source.provider : '',
    account: isText(source.account) ? source.account : '',
    projects: readRemoteProjects(r.projects),
    note: isText(r.note) ? r.note : '',
    listNote: isText(r.listNote) ? r.listNote : '',
  };
}

// One row of the project picker.
export interface PickRow {
  project: RemoteProject;
  selected: boolean;
  // The name the user gives it; starts as the tracked name, else the provider's.
  name: string;
}

// The picker's first state. Tracked projects keep their choice and name. On a new connection a
// short list starts all selected; a long one starts with nothing, so nobody tracks fifty sites by
// accident.
export function pickerRows(projects: readonly RemoteProject[], tracked: readonly Project[], fresh: boolean): PickRow[] {
  const byExternal = new Map(tracked.map((p) => [p.externalId, p]));
  const selectAll = fresh && byExternal.size === 0 && projects.length <= 5;
  return projects.map((project) => {
    const known = byExternal.get(project.externalId);
    return { project, selected: known !== undefined || selectAll, name: known?.name ?? project.name };
  });
}

export interface SetProjectsArgs {
  sourceId: string;
  selection: RemoteProject[];
  names: Record<string, string>;
}

// The chosen projects in the picker's order, each with the name the user sees. A cleared name is
// sent as the provider's: sent empty, it would keep the tracked project's earlier name instead.
export function setProjectsArgs(sourceId: string, rows: readonly PickRow[]): SetProjectsArgs {
  const selection: RemoteProject[] = [];
  const names: Record<string, string> = {};
  for (const row of rows) {
    if (!row.selected) continue;
    selection.push(row.project);
    const name = row.name.trim();
    names[row.project.externalId] = name || row.project.name;
  }
  return { sourceId, selection, names };
}
