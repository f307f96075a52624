// The application window's shell: pages, the title it gives the window and the dashboards page.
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
  test.each([
    { appearance: 'light', scheme: 'light', onboarded: false, page: 'onboarding', background: 'rgb(243, 244, 246)' },
    { appearance: 'dark', scheme: 'dark', onboarded: true, page: 'dashboard', background: 'rgb(21, 23, 28)' },
  ] as const)('the first paint is in the $appearance look and the first page drawn is $page', async (c) => {
    const { state } = fixtures();
    state.mode = 'app';
    delete state.displayKey;
    state.settings.appearance = c.appearance;
    state.settings.onboarded = c.onboarded;
    // The system says the opposite: the page must follow the window's preference, then the setting.
    state.system.dark = c.appearance !== 'dark';
    const p = await h.open({ mode: 'app', state, width: 1280, height: 800, holdState: true, colorScheme: c.scheme });
    await p.waitForRequest('getState');
    // The style sheet, which the first paint waits for, follows the script that asks for the state.
    await p.page.waitForFunction(() => document.readyState === 'complete');
    const background = () => p.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await background()).toBe(c.background);
    expect(await p.page.locator('#root').evaluate((el) => el.childElementCount)).toBe(0);
    // Every page the window ever draws, from the moment the state document arrives.
    await p.page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __pagesSeen: string[] }).__pagesSeen = seen;
      const note = () => document.querySelectorAll('main.page').forEach((m) => {
        const name = m.getAttribute('data-page') ?? '';
        if (seen[seen.length - 1] !== name) seen.push(name);
      });
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await p.releaseState();
    await p.page.locator(`main.page[data-page="${c.page}"]`).waitFor();
    expect(await p.page.evaluate(() => (window as unknown as { __pagesSeen: string[] }).__pagesSeen)).toEqual([c.page]);
    expect(await background()).toBe(c.background);
    expect(p.errors).toEqual([]);
    await p.close();
  });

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

  test('the window is titled after the page shown, and the page draws no title row of its own', async () => {
    const { state } = fixtures();
    state.mode = 'app';
    delete state.displayKey;
    state.settings.appearance = 'light';
    state.settings.onboarded = false;
    const p = await h.open({ mode: 'app', state, width: 1280, height: 800 });
    await p.page.locator('main.page[data-page="onboarding"]').waitFor();
    expect(await p.page.title()).toBe('Welcome to Morvilane');

    await p.push('state', { ...state, settings: { ...state.settings, onboarded: true } });
    await p.page.locator('main.page[data-page="dashboard"]').waitFor();
    await p.page.waitForFunction(() => document.title === 'Morvilane \u2014 Dashboards');
    await p.page.locator('.sidebar [data-page="sources"]').click();
    await p.page.waitForFunction(() => document.title === 'Morvilane \u2014 Sources');

    // The header bar is the window's only title row: the sidebar and the page start at the top.
    const tops = await p.page.evaluate(() =>
      ['.sidebar', 'main.page'].map((s) => document.querySelector(s)?.getBoundingClientRect().top),
    );
    expect(tops).toEqual([0, 0]);
    expect(await p.page.locator('.app > header, [aria-label="Close window"]').count()).toBe(0);

    expect(p.errors).toEqual([]);
    await p.screenshot('app-light');
    await p.close();
  });
});
