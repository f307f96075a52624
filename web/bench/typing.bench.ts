// What one typed letter costs in the editor: real key presses 12 ms apart into the title of a
// widget on the full fixture dashboard, measured by the browser's own counters of main-thread
// work (script, style, layout and every task). Prints the figures per letter; asserts nothing.
import { test } from 'vitest';
import { fixtures, startHarness } from '../e2e/harness';

const TEXT = 'Weekly Codex tokens and cost, typed fast';
const COUNTERS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'] as const;

test('cost of one letter typed into a widget title', async () => {
  const h = await startHarness();
  try {
    const { state } = fixtures();
    state.mode = 'app';
    delete state.displayKey;
    const p = await h.open({ mode: 'app', state, width: 1440, height: 900 });
    await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
    await p.page.locator('.dashboards__item', { hasText: 'Company' }).click();
    await p.page.getByRole('button', { name: 'Edit', exact: true }).click();
    await p.page.locator('.edit-item').first().click();
    const title = p.page.getByRole('complementary', { name: 'Widget settings' }).getByLabel('Title');
    await title.fill('');
    const cdp = await p.page.context().newCDPSession(p.page);
    await cdp.send('Performance.enable');
    const read = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return new Map(metrics.map((m) => [m.name, m.value]));
    };
    const measure = async (work: () => Promise<void>) => {
      const before = await read();
      await work();
      const after = await read();
      return COUNTERS.map((name) => {
        const ms = (((after.get(name) ?? 0) - (before.get(name) ?? 0)) * 1000) / TEXT.length;
        return `${name.replace('Duration', '')} ${ms.toFixed(2)} ms`;
      });
    };
    // The same time spent without typing: what the page costs at rest, to set against the letters.
    const started = Date.now();
    const typing = await measure(() => title.pressSequentially(TEXT, { delay: 12 }));
    const spent = Date.now() - started;
    const rest = await measure(() => p.page.waitForTimeout(spent));
    console.log(`one letter typed into a widget title (${TEXT.length} letters in ${spent} ms): ${typing.join(', ')}`);
    console.log(`the same time at rest, per letter's share: ${rest.join(', ')}`);
    await p.close();
  } finally {
    await h.close();
  }
});
