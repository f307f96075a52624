// The one module that talks to the native side. Requests go through the "morvi" script message
// handler and come back as a promise of a reply object; events arrive through window.__morvi.push.
import type { Events, Op, Requests, StateDocument } from './types';

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { morvi?: MessageHandler } };
    __morvi?: { push(event: string, data: unknown): void };
  }
}

type Listener = (data: unknown) => void;

const listeners = new Map<string, Set<Listener>>();

// Turns a reply into its result, or throws an Error carrying the message the user should see.
// Replies are {ok:true,result}, {ok:false,error}, {error} for a malformed message and {result:null}
// for "ready".
export function readReply(reply: unknown): unknown {
  if (reply !== null && typeof reply === 'object') {
    const r = reply as { ok?: unknown; result?: unknown; error?: unknown };
    if (r.ok === true) return r.result ?? null;
    if (typeof r.error === 'string' && r.error !== '') throw new Error(r.error);
    if (r.ok === false) throw new Error('Something went wrong.');
    if ('result' in r) return r.result ?? null;
  }
  throw new Error('Morvilane sent an answer this page does not understand.');
}

function handler(): MessageHandler {
  const h = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.morvi;
  if (!h) throw new Error('This page only works inside Morvilane.');
  return h;
}

// A reply asked for as JSON text, parsed; anything else as it came. Text that is not JSON stands for
// an answer the page does not understand.
function replyValue(reply: unknown): unknown {
  if (typeof reply !== 'string') return reply;
  try {
    return JSON.parse(reply) as unknown;
  } catch {
    return undefined;
  }
}

// Replies come as JSON text: the page parses a large one (a state document) several times faster
// than WebKit turns it into a value for the page.
async function post(op: string, args: unknown): Promise<unknown> {
  return readReply(replyValue(await handler().postMessage({ op, args: args ?? {}, reply: 'text' })));
}

export function call<K extends Op>(op: K, args?: Requests[K]['args']): Promise<Requests[K]['result']> {
  return post(op, args) as Promise<Requests[K]['result']>;
}

// Listens to one pushed event; returns the function that stops listening.
export function onEvent<E extends keyof Events>(name: E, fn: (data: Events[E]) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const listener = fn as Listener;
  set.add(listener);
  return () => set.delete(listener);
}

// The data arrives already parsed: the native side evaluates it as a JavaScript literal.
function dispatch(event: string, data: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(data);
    } catch (err) {
      console.error(`The "${event}" event could not be handled:`, err);
    }
  }
}

// Opens the bridge: defines the push entry point, says "ready" (events flow from then on) and asks
// for the state document at once, without waiting for the answer to "ready".
export async function connect(): Promise<StateDocument> {
  window.__morvi = { push: dispatch };
  const ready = post('ready', {});
  const state = call('getState');
  const [, doc] = await Promise.all([ready, state]);
  return doc;
}
