// Drives the built interface in Debian's Chromium against the bridge shim.
//
//   const h = await startHarness();
//   const p = await h.open({ mode: 'wallpaper', state: fixtures().state });
//   await p.waitForRequest('cardRects');
//   await p.push('snapshot', nextSnapshot);
//   expect(p.errors).toEqual([]);
//   await p.screenshot('wallpaper-dark');
//   await h.close();
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import type { Snapshot, StateDocument } from '../src/types';
import { serve, type StaticServer } from './server';
import { installShim, type RecordedRequest, type ShimApi, type ShimReply } from './shim';

const WEB = resolve(import.meta.dirname, '..');
export const WEB_ROOT = resolve(WEB, process.env.MORVI_WEB_OUT || '../build/share/morvilane/web');
export const ARTIFACTS = resolve(WEB, process.env.MORVI_ARTIFACTS || '../build/test-artifacts/web');

export interface Fixtures {
  state: StateDocument;
  snapshot: Snapshot;
}

// Fresh copies of the fixture documents, with the snapshot inside the state document and reset
// times of limit windows two and thirty hours from now.
export function fixtures(): Fixtures {
  const read = (name: string) => JSON.parse(readFileSync(resolve(import.meta.dirname, 'fixtures', name), 'utf8'));
  const state = read('state.json') as StateDocument;
  const snapshot = read('snapshot.json') as Snapshot;
  const now = Math.floor(Date.now() / 1000);
  for (const r of Object.values(snapshot.results)) {
    r.limits?.forEach((w, i) => {
      if (w.resetsAt !== undefined) w.resetsAt = now + (i === 0 ? 2 : 30) * 3600 + 15 * 60;
    });
  }
  state.snapshot = snapshot;
  return { state, snapshot };
}

export interface OpenOptions {
  mode: 'wallpaper' | 'app';
  state: StateDocument;
  display?: string;
  replies?: Record<string, ShimReply>;
  width?: number;
  height?: number;
  // Holds back the answer to "getState" until `releaseState()`.
  holdState?: boolean;
  colorScheme?: 'light' | 'dark';
}

export interface ShimPage {
  page: Page;
  // Console errors, uncaught exceptions and requests that left the test server.
  errors: string[];
  requests(op?: string): Promise<RecordedRequest[]>;
  // Waits until the page has sent `op` (and, with a test, one whose arguments pass it).
  waitForRequest(op: string, test?: (r: RecordedRequest) => boolean): Promise<RecordedRequest>;
  push(event: string, data: unknown): Promise<void>;
  setReply(op: string, reply: ShimReply): Promise<void>;
  releaseState(): Promise<void>;
  screenshot(name: string): Promise<void>;
  close(): Promise<void>;
}

export interface Harness {
  open(options: OpenOptions): Promise<ShimPage>;
  close(): Promise<void>;
}

declare global {
  interface Window {
    __shim: ShimApi;
  }
}

export async function startHarness(): Promise<Harness> {
  if (!existsSync(resolve(WEB_ROOT, 'index.html'))) {
    throw new Error(`No built interface in ${WEB_ROOT}: run "npm run build" first.`);
  }
  const server: StaticServer = await serve(WEB_ROOT);
  const browser: Browser = await chromium.launch({
    executablePath: process.env.MORVI_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-gpu', '--font-render-hinting=none'],
  });
  mkdirSync(ARTIFACTS, { recursive: true });
  // The page follows the state document's appearance, not the browser's, so one context serves all.
  const context = await browser.newContext({ deviceScaleFactor: 1 });

  const open = async (o: OpenOptions): Promise<ShimPage> => {
    const page = await context.newPage();
    await page.setViewportSize({ width: o.width ?? 1920, height: o.height ?? 1080 });
    const errors: string[] = [];
    page.on('console', (m) => {
      // A failed load is reported below with its address.
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('request', (r) => {
      if (!r.url().startsWith(server.url) && !r.url().startsWith('data:')) errors.push(`outside request: ${r.url()}`);
    });
    page.on('response', (r) => {
      if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`);
    });
    page.on('dialog', (d) => {
      errors.push(`dialog: ${d.message()}`);
      void d.dismiss();
    });
    if (o.colorScheme) await page.emulateMedia({ colorScheme: o.colorScheme });
    await page.addInitScript(installShim, { mode: o.mode, state: o.state, replies: o.replies ?? {}, holdState: o.holdState === true });
    const query = new URLSearchParams({ mode: o.mode });
    if (o.display !== undefined) query.set('display', o.display);
    await page.goto(`${server.url}/index.html?${query}`, { waitUntil: 'domcontentloaded' });
    const requests = (op?: string) =>
      page.evaluate((name) => window.__shim.requests.filter((r) => !name || r.op === name), op ?? '');

    return {
      page,
      errors,
      requests,
      waitForRequest: async (op, test) => {
        // Checks each new request of that name as it arrives; the wait ends at the first match.
        let seen = 0;
        for (;;) {
          const list = await requests(op);
          const hit = list.slice(seen).find((r) => !test || test(r));
          if (hit) return hit;
          seen = list.length;
          await page.waitForFunction(
            ([name, n]) => window.__shim.requests.filter((r) => r.op === name).length > n,
            [op, seen] as const,
          );
        }
      },
      push: (event, data) => page.evaluate(([e, d]) => window.__shim.push(e, d), [event, data] as const),
      setReply: (op, reply) => page.evaluate(([name, r]) => window.__shim.setReply(name, r), [op, reply] as const),
      releaseState: () => page.evaluate(() => window.__shim.releaseState()),
      screenshot: async (name) => {
        await page.screenshot({ path: resolve(ARTIFACTS, `${name}.png`) });
      },
      close: () => page.close(),
    };
  };

  return {
    open,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}
