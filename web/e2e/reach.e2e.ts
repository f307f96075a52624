// Figures of short durations and of services that keep only a few weeks, as the cards draw them:
// a response time keeps its milliseconds, on its chart's axis too, and days a service does not
// keep are neither drawn nor counted, with the connector's note saying what the total covers.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { queryKey } from '../src/query';
import type { Query, QueryResult, StateDocument, Widget } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';
import { DAY, LAST_DAY, days, q } from './series';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

const SPEED = q('prj_monitor', 'response_time', 'total', '7d');
const SPEEDS = q('prj_monitor', 'response_time', 'series', '7d');
const VISITORS = q('prj_repo', 'unique_visitors', 'total', '28d');
const VISITS = q('prj_repo', 'unique_visitors', 'series', '28d');
const KEEPS = 'Last 14 days, the most GitHub keeps.';

// What the engine answers for a 28-day range of a service that keeps 14 days: the 14 days it has.
const fortnight = Array.from({ length: 14 }, (_, i) => 60 + ((i * 23) % 37));
const results: Record<string, QueryResult> = {
  [queryKey(SPEED)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 0.245, previous: 0.26 },
  [queryKey(SPEEDS)]: { status: 'ok', unit: 'duration', asOf: LAST_DAY, value: 0.245, series: days([0.21, 0.245, 0.19, 0.3, 0.275, 0.22, 0.24]) },
  [queryKey(VISITORS)]: { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 996, note: KEEPS },
  [queryKey(VISITS)]: { status: 'ok', unit: 'count', asOf: LAST_DAY, value: 996, series: days(fortnight), note: KEEPS },
};

const widget = (id: string, type: Widget['type'], x: number, y: number, w: number, h: number, queries: Query[]): Widget => ({ id, type, x, y, w, h, queries });

const WIDGETS: Widget[] = [
  widget('w_speed', 'stat', 0, 0, 6, 3, [SPEED]),
  widget('w_speeds', 'trend', 6, 0, 12, 6, [SPEEDS]),
  widget('w_visitors', 'stat', 0, 6, 6, 3, [VISITORS]),
  widget('w_visits', 'trend', 6, 6, 12, 6, [VISITS]),
];

function reachState(): StateDocument {
  const { state } = fixtures();
  const providers = JSON.parse(readFileSync(resolve(import.meta.dirname, 'fixtures', 'providers.json'), 'utf8')) as StateDocument['providers'];
  state.providers.push(...providers.filter((info) => info?.id === 'github' || info?.id === 'uptimerobot'));
  state.sources.push(
    { id: 'src_githubaaaa', provider: 'github', account: 'octo', refreshMinutes: null, meta: {} },
    { id: 'src_uptimeaaaa', provider: 'uptimerobot', account: 'ops@acme.example', refreshMinutes: null, meta: {} },
  );
  const project = { enabled: true, color: '#7C5CFF' };
  state.projects.push(
    { ...project, id: 'prj_repo', sourceId: 'src_githubaaaa', externalId: 'octo/hello-world', name: 'octo/hello-world' },
    { ...project, id: 'prj_monitor', sourceId: 'src_uptimeaaaa', externalId: '777', name: 'acme.example' },
  );
  state.dashboards.push({ id: 'dash_reach', name: 'Reach', widgets: WIDGETS });
  state.settings.displays['display-0'] = 'dash_reach';
  state.snapshot = { ...state.snapshot, results: { ...state.snapshot.results, ...results } };
  return { ...state, displayKey: 'display-0' };
}

// Every text drawn on a chart's canvas, by the card that holds it.
function recordCanvasText(): void {
  const drawn: { card: string | null; text: string }[] = [];
  (window as unknown as { __drawn: typeof drawn }).__drawn = drawn;
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (this: CanvasRenderingContext2D, text: string, x: number, y: number, maxWidth?: number) {
    drawn.push({ card: this.canvas.closest('[data-card-id]')?.getAttribute('data-card-id') ?? null, text: String(text) });
    return maxWidth === undefined ? fillText.call(this, text, x, y) : fillText.call(this, text, x, y, maxWidth);
  };
}

async function open(): Promise<ShimPage> {
  const p = await h.open({ mode: 'wallpaper', display: 'display-0', state: reachState() });
  await p.page.addInitScript(recordCanvasText);
  await p.page.reload({ waitUntil: 'domcontentloaded' });
  await p.page.locator('[data-dashboard="dash_reach"] [data-card-id="w_visits"] canvas').first().waitFor();
  return p;
}

const card = (p: ShimPage, id: string) => p.page.locator(`[data-card][data-card-id="${id}"]`);

async function drawnOn(p: ShimPage, id: string): Promise<string[]> {
  await p.page.waitForFunction((cardId) => (window as unknown as { __drawn: { card: string | null }[] }).__drawn.some((d) => d.card === cardId), id);
  return p.page.evaluate((cardId) => (window as unknown as { __drawn: { card: string | null; text: string }[] }).__drawn.filter((d) => d.card === cardId).map((d) => d.text), id);
}

describe('figures a service reports finely or keeps briefly', () => {
  test('a sub-second response time keeps its milliseconds, on its chart axis too', async () => {
    const p = await open();
    expect(await card(p, 'w_speed').locator('.card__body .figure').first().textContent()).toBe('245 ms');
    const axis = (await drawnOn(p, 'w_speeds')).filter((t) => /\d\s?m?s$/.test(t));
    expect(axis.length).toBeGreaterThanOrEqual(2);
    expect(axis.every((t) => / ms$/.test(t))).toBe(true);
    expect(new Set(axis).size).toBe(axis.length);
    expect(axis).not.toContain('0s');
    await p.screenshot('reach-wallpaper');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a 28-day figure of a service that keeps 14 days shows what it covers and draws only those days', async () => {
    const p = await open();
    const visitors = card(p, 'w_visitors');
    expect(await visitors.locator('.card__body .figure').first().textContent()).toBe('996');
    expect(await visitors.locator('.card__note').textContent()).toBe(KEEPS);
    expect(await card(p, 'w_visits').locator('.card__note').textContent()).toBe(KEEPS);

    // The day labels along the chart begin at the first day the service keeps, not 28 days back.
    const firstKept = (LAST_DAY - 13 * DAY + 43_200) * 1000;
    const labels = (await drawnOn(p, 'w_visits')).filter((t) => /^[A-Z][a-z]{2} \d{1,2}$/.test(t));
    expect(labels.length).toBeGreaterThan(1);
    for (const t of labels) expect(Date.parse(`${t}, 2025 12:00 UTC`)).toBeGreaterThanOrEqual(firstKept);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
