// The Sources page says what is true of each source: when its figures were read, what failed and
// when it is tried next, which sources need no key, and where a missing Google client is added.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { ProviderInfo, StateDocument } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

// npm as the native catalogue describes it: a form without a secret.
const NPM: ProviderInfo = {
  id: 'npm',
  name: 'npm',
  auth: 'key',
  blurb: 'Package downloads by day',
  metrics: [{ id: 'downloads', name: 'Downloads', unit: 'count', sensitive: false, kinds: ['total', 'series'], lowerIsBetter: false }],
  dimensions: [],
  limits: { minIntervalMinutes: 60, daily: true },
  fields: [{ id: 'packages', label: 'Package names', placeholder: 'react, @scope/name', secret: false, optional: false }],
  help: 'No account or key is needed: npm publishes download counts for every public package.',
  realtime: false,
} as unknown as ProviderInfo;

function appState(change: (s: StateDocument) => void): StateDocument {
  const { state } = fixtures();
  state.mode = 'app';
  delete state.displayKey;
  state.settings.appearance = 'dark';
  change(state);
  return state;
}

async function sourcesPage(state: StateDocument): Promise<ShimPage> {
  const p = await h.open({ mode: 'app', state, width: 1280, height: 900 });
  await p.page.locator('.sidebar [data-page="sources"]').click();
  await p.page.locator('main.page[data-page="sources"]').waitFor();
  return p;
}

describe('Sources page', () => {
  test('a failing source says so with the time of its last figures; one on no dashboard says that', async () => {
    const now = Math.floor(Date.now() / 1000);
    const p = await sourcesPage(
      appState((s) => {
        s.providers.push(NPM);
        s.sources.push({ id: 'src_npmaaaaaaa', provider: 'npm', account: 'react', refreshMinutes: null, meta: {} });
        s.snapshot.at = now;
        s.snapshot.sources = {
          src_stripeaaaa: {
            state: 'error',
            message: 'Stripe answered 500: Internal server error.',
            lastFetch: now - 3 * 3600,
            nextFetch: now + 300,
            interval: 300,
          },
          src_npmaaaaaaa: { state: 'ok', message: 'Not on a dashboard yet', interval: 3600 },
        };
      }),
    );
    const main = p.page.locator('main.page[data-page="sources"]');

    const stripe = main.locator('[data-source="src_stripeaaaa"]');
    await stripe.getByText('Stripe answered 500: Internal server error.').waitFor();
    expect(await stripe.locator('.ui-tag').first().textContent()).toBe('Failing');
    const stripeLine = (await stripe.locator('.source__status').textContent()) ?? '';
    expect(stripeLine).toMatch(/^Last read .+ · Next try .+ — Stripe answered 500/);
    expect(stripeLine).not.toContain('Updated');

    const npm = main.locator('[data-source="src_npmaaaaaaa"]');
    expect(await npm.locator('.ui-tag').first().textContent()).toBe('Not on a dashboard yet');
    expect(await npm.locator('.source__status').count()).toBe(0);
    // Its provider allows no less than an hour: following the general five minutes means an hour.
    const general = npm.getByLabel('Refresh interval of npm').locator('option').first();
    expect(await general.textContent()).toBe('Like the general setting (every hour at the most)');
    expect(await main.getByText('Up to date', { exact: true }).count()).toBe(0);

    // Refreshing reads only what a dashboard shows: a source with nothing on one says so.
    const idle = 'Nothing to refresh: none of its figures is on a dashboard yet, and only those are read.';
    await npm.getByRole('button', { name: 'Refresh now' }).click();
    await p.waitForRequest('refreshNow', (r) => r.args.sourceId === 'src_npmaaaaaaa');
    await npm.getByText(idle).waitFor();
    await stripe.getByRole('button', { name: 'Refresh now' }).click();
    await p.waitForRequest('refreshNow', (r) => r.args.sourceId === 'src_stripeaaaa');
    expect(await stripe.getByText(idle).count()).toBe(0);
    await p.screenshot('sources-status');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a source that needs no key says so, and a refused key keeps its field', async () => {
    const p = await sourcesPage(appState((s) => s.providers.push(NPM)));
    const main = p.page.locator('main.page[data-page="sources"]');

    const tags = async (id: string) => main.locator(`.catalogue [data-provider="${id}"] .ui-tag`).allTextContents();
    expect(await tags('npm')).toEqual(['No key needed']);
    expect(await tags('stripe')).toContain('API key');
    await main.getByRole('button', { name: 'Connect npm' }).click();
    const npmSheet = p.page.getByRole('dialog', { name: 'Connect npm' });
    await npmSheet.getByText('Needs no account or key: only what the provider shows everyone is read.').waitFor();
    expect(await npmSheet.getByText('Connects with a key you create at the provider.').count()).toBe(0);
    await npmSheet.getByRole('button', { name: 'Cancel' }).click();
    await npmSheet.waitFor({ state: 'detached' });

    await p.setReply('connectKey', { error: 'Stripe refused this key.' });
    await main.getByRole('button', { name: 'Connect Stripe' }).click();
    const sheet = p.page.getByRole('dialog', { name: 'Connect Stripe' });
    await sheet.getByLabel('Restricted key').fill('rk_test_1');
    const key = sheet.getByLabel('Restricted key');
    const refused = sheet.getByRole('alert').filter({ hasText: 'Stripe refused this key.' });
    // Sent with Enter in the field or with the button: either way the refusal leaves the focus in
    // the key field, where the user corrects it.
    for (const [send, typed] of [
      [() => key.press('Enter'), 'rk_test_12'],
      [() => sheet.getByRole('button', { name: 'Connect', exact: true }).click(), 'rk_test_123'],
    ] as const) {
      await send();
      await refused.waitFor();
      await p.page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'key');
      await p.page.keyboard.type(typed.slice(-1));
      expect(await key.inputValue()).toBe(typed);
    }
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a source read without an account is not called one, and removing a source says what stays', async () => {
    const p = await sourcesPage(appState((s) => s.providers.push(NPM)));
    const main = p.page.locator('main.page[data-page="sources"]');
    // The question asked before removing, answered no: nothing is removed.
    await p.page.evaluate(() => {
      const asked: string[] = [];
      (window as unknown as { asked: string[] }).asked = asked;
      window.confirm = (message) => {
        asked.push(String(message));
        return false;
      };
    });
    await main.locator('[data-source="src_stripeaaaa"]').getByRole('button', { name: 'Remove' }).click();
    expect(await p.page.evaluate(() => (window as unknown as { asked: string[] }).asked)).toEqual([
      'Remove Stripe (Acme Inc.)? Its projects and their figures are deleted with it; widgets that show them stay on your dashboards as no longer connected.',
    ]);
    expect(await p.requests('removeSource')).toEqual([]);

    await p.setReply('connectKey', {
      result: {
        source: { id: 'src_newnpm', provider: 'npm', account: 'npm (2 packages)', meta: {} },
        projects: ['react', 'preact'].map((name) => ({ externalId: name, name, detail: '', meta: {} })),
        note: '',
      },
    });
    await main.getByRole('button', { name: 'Connect npm' }).click();
    const sheet = p.page.getByRole('dialog', { name: 'Connect npm' });
    await sheet.getByLabel('Package names').fill('react, preact');
    await sheet.getByRole('button', { name: 'Connect', exact: true }).click();
    const connected = sheet.locator('.connect__account');
    await connected.waitFor();
    expect(await connected.textContent()).toBe('Connected npm (2 packages)');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('connecting Google shows the account to sign in again with its dot, and the address while it waits', async () => {
    const p = await sourcesPage(
      appState((s) => {
        s.snapshot.sources.src_ga4aaaaaaa = {
          state: 'error',
          message: 'Google access was revoked or has expired. Sign in again.',
          interval: 300,
        };
      }),
    );
    await p.setReply('connectGoogle', { pending: true });
    const main = p.page.locator('main.page[data-page="sources"]');
    await main.getByRole('button', { name: 'Connect Search Console' }).click();
    const sheet = p.page.getByRole('dialog');
    const choice = sheet.locator('.connect__account-choice').first();
    expect(await choice.textContent()).toBe('team@acme.example \u00b7 Sign in again');

    await sheet.getByRole('button', { name: 'Sign in with Google' }).click();
    await p.waitForRequest('connectGoogle');
    const address = 'https://accounts.google.com/o/oauth2/v2/auth?client_id=1234-abc.apps.googleusercontent.com&state=st8';
    const waiting = sheet.locator('.connect__waiting');
    for (const opened of [true, false]) {
      await p.push('signInAddress', { address, opened });
      await waiting.getByText(opened ? /If no browser came up, copy this address/ : /^No browser opened\./).waitFor();
      expect(await waiting.getByLabel('Sign-in address').inputValue()).toBe(address);
    }
    await sheet.getByRole('button', { name: 'Stop waiting' }).click();
    await p.waitForRequest('stopSignIn');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a stored account whose grant lacks the provider reads as a sign-in once Google\'s page opens', async () => {
    const p = await sourcesPage(appState(() => undefined));
    await p.setReply('connectGoogle', { pending: true });
    const main = p.page.locator('main.page[data-page="sources"]');
    await main.getByRole('button', { name: 'Connect Search Console' }).click();
    const sheet = p.page.getByRole('dialog');
    const submit = sheet.locator('button[type="submit"]');
    expect(await submit.textContent()).toBe('Connect');

    await submit.click();
    await p.waitForRequest('connectGoogle');
    await p.push('signInAddress', { address: 'https://accounts.google.com/o/oauth2/v2/auth?state=st9', opened: true });
    await sheet.locator('.connect__waiting').getByText(/^Finish signing in with Google in your browser\./).waitFor();
    expect(await submit.textContent()).toBe('Sign in with Google');
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a Google source without a client leads to the Google client section of Settings', async () => {
    const noGoogle = (s: StateDocument) => {
      s.system.googleReady = false;
      s.sources = s.sources.filter((x) => x.provider !== 'ga4' && x.provider !== 'gsc');
    };
    for (const way of ['catalogue', 'connect form'] as const) {
      const p = await sourcesPage(appState(noGoogle));
      const main = p.page.locator('main.page[data-page="sources"]');
      if (way === 'catalogue') {
        await main.locator('.catalogue [data-provider="ga4"]').getByRole('button', { name: 'Set up the Google client' }).click();
      } else {
        await main.getByRole('button', { name: 'Connect Google Analytics' }).click();
        await p.page.getByRole('dialog').getByRole('button', { name: 'Set up the Google client' }).click();
      }
      await p.page.locator('main.page[data-page="settings"]').waitFor();
      await p.page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'googleClientId');
      const inView = await p.page.locator('#google-client').evaluate((el) => {
        const box = el.getBoundingClientRect();
        return box.top >= 0 && box.top < window.innerHeight;
      });
      expect(inView, way).toBe(true);
      expect(p.errors).toEqual([]);
      await p.close();
    }
  });

  test('during the introduction, which hides Settings, the Google client is set up beside the connect form', async () => {
    const state = appState((s) => {
      s.system.googleReady = false;
      s.settings.onboarded = false;
      s.sources = [];
      s.projects = [];
    });
    const p = await h.open({ mode: 'app', state, width: 1280, height: 900 });
    const main = p.page.locator('main.page[data-page="onboarding"]');
    const card = main.locator('.catalogue [data-provider="ga4"]');
    expect(await card.locator('.catalogue__reason').textContent()).toBe('Google sign-in needs a Google client. Set up the Google client');
    await card.getByRole('button', { name: 'Set up the Google client' }).click();
    const client = main.getByRole('region', { name: 'Google client' });
    // The form says where the client goes: right below it, not in the hidden Settings.
    expect(await main.locator('.connect__blocked').textContent()).toBe('Google sign-in needs a Google client. Add yours below.');
    // No client of its own and none built in: the form does not offer to leave it empty.
    await client.getByText('This copy of Morvilane has no client built in: Google sources sign in with the one you set here.').waitFor();
    expect(await client.getByText('Leave empty to use the client built into Morvilane.').count()).toBe(0);
    await client.getByLabel('Client ID').fill('1234-abc.apps.googleusercontent.com');
    await client.getByLabel('Client secret').fill('GOCSPX-secret');
    await client.getByRole('button', { name: 'Save client' }).click();
    const saved = await p.waitForRequest('setSettings');
    expect(saved.args).toEqual({ googleClientId: '1234-abc.apps.googleusercontent.com', googleClientSecret: 'GOCSPX-secret' });

    // Once sign-in is ready the form signs in, and the client form has done its part.
    const ready = structuredClone(state);
    ready.system.googleReady = true;
    ready.settings.googleClientId = '1234-abc.apps.googleusercontent.com';
    await p.push('state', ready);
    await main.getByRole('button', { name: 'Sign in with Google' }).waitFor();
    expect(await client.count()).toBe(0);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
