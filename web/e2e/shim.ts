// The native side as the page sees it, for tests: window.webkit.messageHandlers.morvi answers
// requests from a fixture state document and records every message; window.__shim lets a test
// push events and change answers. This function runs inside the page (it is serialised), so it
// must not use anything from outside its body.
export interface ShimReply {
  result?: unknown;
  error?: string;
  // Never answered, as a sign-in that waits for the browser.
  pending?: boolean;
}

export interface ShimConfig {
  mode: 'wallpaper' | 'app';
  state: unknown;
  replies: Record<string, ShimReply>;
  // The answer to "getState" waits for `releaseState()`, as on a slow start of the native side.
  holdState?: boolean;
}

export interface RecordedRequest {
  op: string;
  args: Record<string, unknown>;
}

export interface ShimApi {
  requests: RecordedRequest[];
  setReply(op: string, reply: ShimReply): void;
  setState(state: unknown): void;
  push(event: string, data: unknown): void;
  releaseState(): void;
}

export function installShim(config: ShimConfig): void {
  const requests: RecordedRequest[] = [];
  const replies = new Map<string, ShimReply>(Object.entries(config.replies));
  let state = config.state;
  let release: () => void = () => undefined;
  const stateHeld = config.holdState
    ? new Promise<void>((done) => {
        release = done;
      })
    : Promise.resolve();
  // Like the native side: a wallpaper page may only ask for its state and report its cards.
  const wallpaperOps = ['getState', 'cardRects'];

  const answer = (message: unknown): unknown => {
    if (message === null || typeof message !== 'object') return { error: 'Bad message.' };
    const m = message as { op?: unknown; args?: unknown };
    if (typeof m.op !== 'string') return { error: 'Bad message.' };
    const args = m.args !== null && typeof m.args === 'object' && !Array.isArray(m.args) ? m.args : {};
    requests.push({ op: m.op, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
    if (m.op === 'ready') return { result: null };
    if (config.mode === 'wallpaper' && !wallpaperOps.includes(m.op)) return { ok: false, error: 'Not available here.' };
    const reply = replies.get(m.op);
    if (reply) return reply.error !== undefined ? { ok: false, error: reply.error } : { ok: true, result: reply.result ?? null };
    if (m.op === 'getState') return { ok: true, result: state };
    return { ok: true, result: null };
  };

  const api: ShimApi = {
    requests,
    setReply: (op, reply) => replies.set(op, reply),
    setState: (next) => {
      state = next;
    },
    push: (event, data) => window.__morvi?.push(event, data),
    releaseState: () => release(),
  };
  (window as unknown as { __shim: ShimApi }).__shim = api;
  window.webkit = {
    messageHandlers: {
      morvi: {
        // The reply is its JSON text when the message asks for that, else a fresh structured copy,
        // as a native reply would be.
        postMessage: async (message: unknown) => {
          const text = JSON.stringify(answer(message));
          const m = message as { op?: unknown; reply?: unknown } | null;
          if (typeof m?.op === 'string' && replies.get(m.op)?.pending) await new Promise(() => undefined);
          if (m?.op === 'getState') await stateHeld;
          return m?.reply === 'text' ? text : (JSON.parse(text) as unknown);
        },
      },
    },
  };
}
