// The JSON documents the native side sends and accepts. Key names are the wire names; optional
// members are those the native side writes only when set.

export type QueryKind = 'total' | 'series' | 'realtime' | 'list' | 'limit';
export type MetricUnit = 'count' | 'currency' | 'percent' | 'duration' | 'tokens' | 'position';
export type Range = 'today' | 'yesterday' | '7d' | '28d' | '30d' | '90d';

export interface Query {
  projectId: string;
  metric: string;
  kind: QueryKind;
  range: string;
  dimension?: string | null;
}

export interface Point {
  t: number;
  v: number;
}

export interface Row {
  label: string;
  value: number;
  extra?: string;
}

export interface LimitWindow {
  name: string;
  usedPercent?: number;
  resetsAt?: number;
  windowMinutes?: number;
  tokens?: number;
  cost?: number;
}

export type ResultStatus = 'ok' | 'empty' | 'error';

export interface QueryResult {
  status: ResultStatus;
  value?: number;
  previous?: number;
  series?: Point[];
  rows?: Row[];
  limits?: LimitWindow[];
  unit: MetricUnit;
  currency?: string;
  asOf: number;
  dataDate?: string;
  error?: string;
  note?: string;
  stale?: boolean;
}

export type SourceState = 'pending' | 'ok' | 'limited' | 'error' | 'offline' | 'paused';

export interface SourceStatus {
  state: SourceState;
  message?: string;
  lastFetch?: number;
  nextFetch?: number;
  limitedUntil?: number;
  interval?: number;
}

export interface Snapshot {
  results: Record<string, QueryResult>;
  sources: Record<string, SourceStatus>;
  at: number;
}

export interface MetricDef {
  id: string;
  name: string;
  unit: MetricUnit;
  sensitive: boolean;
  // The kinds that answer one figure or a series ("total", "series", "realtime", "limit"); a
  // breakdown ("list") comes from the dimensions that name the metric.
  kinds: QueryKind[];
  lowerIsBetter: boolean;
}

export interface DimensionDef {
  id: string;
  name: string;
  metrics: string[];
}

export interface ConnectField {
  id: string;
  label: string;
  placeholder: string;
  secret: boolean;
  optional: boolean;
}

export interface ProviderLimits {
  minIntervalMinutes: number;
  dailyQuota?: number;
  daily: boolean;
}

export type AuthKind = 'key' | 'oauth' | 'local';

export interface ProviderInfo {
  id: string;
  name: string;
  auth: AuthKind;
  blurb: string;
  metrics: MetricDef[];
  dimensions: DimensionDef[];
  limits: ProviderLimits;
  fields: ConnectField[];
  help: string;
  realtime: boolean;
}

export interface ComingSoon {
  id: string;
  name: string;
  blurb: string;
}

export interface Source {
  id: string;
  provider: string;
  account: string;
  refreshMinutes: number | null;
  meta: Record<string, never>;
}

export interface Project {
  id: string;
  sourceId: string;
  externalId: string;
  name: string;
  color: string;
  enabled: boolean;
  icon?: string;
  url?: string;
}

export interface RemoteProject {
  externalId: string;
  name: string;
  detail: string;
  meta: Record<string, string>;
}

export interface HeadlineSetting {
  query: Query;
  label: string;
}

export type PrivacyLevel = 'off' | 'sensitive' | 'numbers' | 'hidden';
export type Appearance = 'light' | 'dark' | 'system';

export interface Settings {
  refreshMinutes: number;
  batteryMultiplier: number;
  refreshInLowPower: boolean;
  animate: boolean;
  privacy: string;
  privacyLevel: string;
  autoPrivacyDisplays: boolean;
  autoPrivacySharing: boolean;
  paused: boolean;
  showDockIcon: boolean;
  launchAtLogin: boolean;
  onboarded: boolean;
  displays: Record<string, string>;
  defaultDashboard: string;
  headline: HeadlineSetting | null;
  currency: string;
  weekStart: string;
  numberLocale: string;
  hotkeyReveal: string;
  hotkeyPrivacy: string;
  tokenAccess: boolean;
  googleClientId: string;
  googleClientSecret: string;
  appearance: string;
  shareUsage: boolean;
}

export interface DisplayInfo {
  key: string;
  name: string;
  width: number;
  height: number;
  safeTop: number;
  safeBottom: number;
  safeLeft: number;
  safeRight: number;
  isMain: boolean;
  builtin: boolean;
}

export interface SystemInfo {
  dark: boolean;
  reduceMotion: boolean;
  increaseContrast: boolean;
  reduceTransparency: boolean;
  onBattery: boolean;
  lowPower: boolean;
  locale: string;
  currency: string;
  version: string;
  googleReady: boolean;
  claudeLogs: boolean;
  codexLogs: boolean;
  update: Record<string, unknown>;
}

export type WidgetType =
  | 'stat'
  | 'trend'
  | 'live'
  | 'list'
  | 'table'
  | 'tokens'
  | 'goal'
  | 'clock'
  | 'note'
  | 'art';

export const WIDGET_TYPES: readonly WidgetType[] = [
  'stat',
  'trend',
  'live',
  'list',
  'table',
  'tokens',
  'goal',
  'clock',
  'note',
  'art',
];

// A widget on the 24 x 14 grid. The native side checks type, position, sizes, queries and the
// length limits; every other member is the interface's own.
export interface Widget {
  id?: string;
  type: WidgetType;
  x: number;
  y: number;
  w: number;
  h: number;
  title?: string;
  queries?: Query[];
  projectId?: string;
  projects?: string[];
  // Portable dashboards name projects by slot ("ga4:1") until the import binds them.
  slot?: string;
  slots?: string[];
  // Beside an exported widget's slot (or slots), the service's id of the project (or of each) it
  // was exported from, so an import into the same account finds them again.
  projectRef?: string;
  projectRefs?: string[];
  // goal: the figure to reach, in the query's unit.
  target?: number;
  // list: how many rows to show at most.
  limit?: number;
  // note: the user's text.
  text?: string;
  // art: a picked image's file name, served under /user-image/.
  image?: string;
  // art without an image: a decoration drawn in CSS.
  decoration?: 'glow' | 'grid' | 'dots';
  // clock: an IANA time zone; the computer's own when absent.
  timeZone?: string;
  // clock: the caption under the time.
  label?: string;
}

export interface Dashboard {
  id: string;
  name: string;
  widgets: Widget[];
  theme?: string;
  backgroundImage?: string;
  exported?: { app: string; version: number };
}

// A theme the user keeps in the data folder's "themes"; only these members are read.
export interface UserTheme {
  id: string;
  name?: string;
  accent?: string;
  card?: string;
  text?: string;
  muted?: string;
  radius?: number;
  // Translucent cards over a blurred desktop; false draws them opaque.
  glass?: boolean;
}

export interface StateDocument {
  mode: 'wallpaper' | 'app';
  dashboards: Dashboard[];
  sources: Source[];
  projects: Project[];
  providers: (ProviderInfo | null)[];
  comingSoon: ComingSoon[];
  settings: Settings;
  displays: (DisplayInfo | null)[];
  userThemes: unknown[];
  userTemplates: unknown[];
  system: SystemInfo;
  snapshot: Snapshot;
  displayKey?: string;
}

// Pending connection handed back by the connect requests: the source and its selectable projects.
export type PendingConnection = Record<string, unknown>;

export interface CardRect {
  x: number;
  y: number;
  w: number;
  h: number;
  r: number;
}

// Every request of the bridge: its arguments and what it answers.
export interface Requests {
  getState: { args: Record<string, never>; result: StateDocument };
  cardRects: { args: { rects: CardRect[]; blur: number; dark: boolean }; result: null };
  drawn: { args: Record<string, never>; result: null };
  saveDashboard: { args: Dashboard; result: null };
  deleteDashboard: { args: { id: string }; result: null };
  setSettings: { args: Partial<Settings>; result: null };
  assignDisplay: { args: { display: string; dashboard: string }; result: null };
  connectKey: { args: { provider: string; fields: Record<string, string> }; result: PendingConnection };
  connectGoogle: {
    args: { provider: string; account?: string; fields?: Record<string, string> };
    result: PendingConnection;
  };
  stopSignIn: { args: Record<string, never>; result: null };
  connectLocal: { args: { provider: string }; result: { source: Source } };
  listProjects: { args: { sourceId: string }; result: { projects: RemoteProject[] | null; listNote?: string } };
  setProjects: {
    args: { sourceId: string; selection: RemoteProject[]; names?: Record<string, string> };
    result: null;
  };
  updateProject: { args: { id: string; name?: string; color?: string }; result: null };
  updateSource: { args: { id: string; refreshMinutes?: number | null }; result: null };
  removeSource: { args: { id: string }; result: null };
  refreshNow: { args: { sourceId?: string }; result: null };
  fetch: { args: { queries: Query[] }; result: { results: Record<string, QueryResult> | null } };
  openInSource: { args: { projectId: string }; result: null };
  openExternal: { args: { url: string }; result: null };
  saveTemplate: { args: { template: Dashboard }; result: null };
  deleteTemplate: { args: { id: string }; result: null };
  exportDashboard: { args: { id: string }; result: { saved: boolean } };
  importDashboard: { args: Record<string, never>; result: { dashboard: Dashboard | null } };
  pickImage: { args: Record<string, never>; result: { name: string | null } };
  deleteAllData: { args: Record<string, never>; result: null };
  supportMeta: { args: Record<string, never>; result: Record<string, unknown> };
  supportSend: {
    args: { email: string; topic: string; message: string; includeMeta?: boolean };
    result: { ticket: string };
  };
  exportDiagnostics: { args: Record<string, never>; result: { saved: boolean } };
  checkForUpdates: { args: Record<string, never>; result: null };
  // With `discard`, the page's user has chosen to discard the edits the window holds.
  closeWindow: { args: { discard?: boolean }; result: null };
  quit: { args: { discard?: boolean }; result: null };
  unsavedEdits: { args: { unsaved: boolean }; result: null };
  // The page has taken the native side's question to close or quit: it is alive and asks its user.
  closeQuestionTaken: { args: Record<string, never>; result: null };
  dragWindow: { args: Record<string, never>; result: null };
  zoomWindow: { args: Record<string, never>; result: null };
  revealDesktop: { args: Record<string, never>; result: null };
}

export type Op = keyof Requests;

// Events the native side pushes and the data each carries.
export interface Events {
  state: StateDocument;
  snapshot: Snapshot;
  navigate: string;
  visible: boolean;
  // To a wallpaper page that paints the desktop picture itself: the picture's version.
  desktopPicture: { version: number };
  // The window is about to close, or the program to quit, while the editor holds unsaved edits.
  confirmClose: { quit: boolean };
  // The address of a Google sign-in that waits for the browser, to copy where no browser came up,
  // and whether one was started.
  signInAddress: { address: string; opened: boolean };
}

export type PageName = 'dashboard' | 'sources' | 'settings' | 'help';
