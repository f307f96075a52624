// The application window's shell: pages, title area and the dashboards page.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

async function app(dark = true): Promise<ShimPage> {
  const { state } = fixtures();
  state.mode = 'app';
  delete state.displayKey;
  state.settings.appearance = dark ? 'dark' : 'light';
  const p = await h.open({ mode: 'app', state, width: 1240, height: 800 });
  await p.page.locator('.sidebar').waitFor();
  return p;
}

describe('application window', () => {
  test('switches pages from the sidebar and the "navigate" event', async () => {
    const p = await app();
    const main = p.page.locator('main.page');

    await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
    expect(await p.page.locator('.dashboards__item--on').textContent()).toContain('Company');
    await p.screenshot('app-dashboards');

    await p.page.getByRole('button', { name: 'Background' }).click();
    await p.page.locator('[data-dashboard="dash_b"]').waitFor();

    await p.page.locator('.sidebar [data-page="sources"]').click();
    expect(await main.getAttribute('data-page')).toBe('sources');
    expect(await main.textContent()).toContain('Search Console is not answering right now.');
    await p.screenshot('app-sources');

    await p.push('navigate', 'settings');
    await p.page.locator('main.page[data-page="settings"]').waitFor();
    await p.screenshot('app-settings');

    // A page name the interface does not have leaves the page as it is.
    await p.push('navigate', 'nowhere');
    await p.push('navigate', 'help');
    await p.page.locator('main.page[data-page="help"]').waitFor();
    await p.screenshot('app-help');

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('the title area drags, zooms and closes the window through the bridge', async () => {
    const p = await app(false);
    const title = p.page.locator('.titlebar__title');
    await title.dispatchEvent('mousedown', { button: 0, detail: 1 });
    await p.waitForRequest('dragWindow');
    await title.dblclick();
    await p.waitForRequest('zoomWindow');

    await p.setReply('closeWindow', { error: 'The window could not be closed.' });
    await p.page.getByRole('button', { name: 'Close window' }).click();
    await p.waitForRequest('closeWindow');
    await p.page.getByRole('alert').filter({ hasText: 'The window could not be closed.' }).waitFor();

    expect(p.errors).toEqual([]);
    await p.screenshot('app-light');
    await p.close();
  });
});
