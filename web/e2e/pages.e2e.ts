// The application pages against the bridge shim: Sources, Settings, Help and the first run. Each
// test drives a page the way a user would and checks the requests the page sends.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { StateDocument } from '../src/types';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

function appState(change: (s: StateDocument) => void = () => {}): StateDocument {
  const { state } = fixtures();
  state.mode = 'app';
  delete state.displayKey;
  state.settings.appearance = 'dark';
  change(state);
  return state;
}

async function open(state: StateDocument, height = 900): Promise<ShimPage> {
  const p = await h.open({ mode: 'app', state, width: 1240, height });
  await p.page.locator('main.page').waitFor();
  // The native side asks with its own dialog; here every question is answered yes.
  await p.page.evaluate(() => {
    window.confirm = () => true;
  });
  return p;
}

async function last(p: ShimPage, op: string): Promise<Record<string, unknown>> {
  const list = await p.requests(op);
  expect(list.length, `no "${op}" request`).toBeGreaterThan(0);
  return list[list.length - 1]!.args;
}

const PENDING = {
  source: { id: 'src_newstripe', provider: 'stripe', account: 'Acme Labs', meta: {} },
  projects: [
    { externalId: 'acct_9', name: 'Acme Labs', detail: 'Live account', meta: { currency: 'usd' } },
    { externalId: 'acct_10', name: 'Acme Test', detail: '', meta: {} },
  ],
  note: '',
};

describe('application pages', () => {
  test('Sources: a local tool without logs is named by the tool, not by its source', async () => {
    // The native catalogue names the sources "Claude Code usage" and "Codex usage".
    const p = await open(
      appState((s) => {
        const claude = s.providers.find((x) => x?.id === 'claude')!;
        claude.name = 'Claude Code usage';
        s.providers.push({ ...claude, id: 'codex', name: 'Codex usage' });
        s.system.codexLogs = false;
      }),
    );
    await p.page.locator('.sidebar [data-page="sources"]').click();
    const codex = p.page.locator('main.page[data-page="sources"] .catalogue [data-provider="codex"]');
    await codex.locator('.catalogue__reason').waitFor();
    expect(await codex.locator('.catalogue__reason').textContent()).toBe(
      'Codex has not written any session logs on this computer yet.',
    );
  });

  test('Sources: status, catalogue, connecting by key and by a Google account, projects and source actions', async () => {
    const p = await open(appState());
    await p.page.locator('.sidebar [data-page="sources"]').click();
    const main = p.page.locator('main.page[data-page="sources"]');
    await main.getByText('Search Console is not answering right now.').waitFor();
    await main.getByText('Coming soon', { exact: true }).first().waitFor();
    await p.screenshot('page-sources');

    // An empty required field is named and nothing is sent; a refused key shows the reply's error.
    await main.getByRole('button', { name: 'Connect Stripe' }).click();
    const sheet = p.page.getByRole('dialog', { name: 'Connect Stripe' });
    await sheet.getByRole('button', { name: 'Connect', exact: true }).click();
    await sheet.getByText('Restricted key is needed.').waitFor();
    expect(await p.requests('connectKey')).toEqual([]);
    await p.setReply('connectKey', { error: 'Stripe refused this key.' });
    await sheet.getByLabel('Restricted key').fill('  rk_test_1\n');
    await sheet.getByRole('button', { name: 'Connect', exact: true }).click();
    await sheet.getByRole('alert').filter({ hasText: 'Stripe refused this key.' }).waitFor();
    expect(await last(p, 'connectKey')).toEqual({ provider: 'stripe', fields: { key: 'rk_test_1' } });

    await p.setReply('connectKey', { result: PENDING });
    await sheet.getByRole('button', { name: 'Connect', exact: true }).click();
    await sheet.getByLabel('Name for Acme Labs').fill('Labs');
    await sheet.getByLabel('Track Acme Test').uncheck();
    await p.screenshot('page-sources-picker');
    await sheet.getByRole('button', { name: 'Track 1 project' }).click();
    await sheet.waitFor({ state: 'detached' });
    expect(await last(p, 'setProjects')).toEqual({
      sourceId: 'src_newstripe',
      selection: [PENDING.projects[0]],
      names: { acct_9: 'Labs' },
    });

    const stripe = main.locator('[data-source="src_stripeaaaa"]');
    await stripe.getByRole('button', { name: 'Refresh now' }).click();
    expect(await last(p, 'refreshNow')).toEqual({ sourceId: 'src_stripeaaaa' });
    await stripe.getByLabel('Refresh interval of Stripe').selectOption({ label: 'Like the general setting (every 5 min)' });
    await p.waitForRequest('updateSource');
    expect(await last(p, 'updateSource')).toEqual({ id: 'src_stripeaaaa', refreshMinutes: null });

    const shop = stripe.locator('[data-project="prj_shop"]');
    await shop.getByRole('button', { name: 'Rename' }).click();
    await shop.getByLabel('New name for Acme Shop').fill('Shop');
    await shop.getByLabel('New name for Acme Shop').press('Enter');
    await p.waitForRequest('updateProject');
    expect(await last(p, 'updateProject')).toEqual({ id: 'prj_shop', name: 'Shop' });
    await shop.getByRole('button', { name: 'Colour of Acme Shop' }).click();
    await shop.getByRole('button', { name: '#F43F5E' }).click();
    await p.waitForRequest('updateProject', (r) => r.args.color === '#F43F5E');

    await stripe.getByRole('button', { name: 'Remove' }).click();
    expect(await last(p, 'removeSource')).toEqual({ id: 'src_stripeaaaa' });

    // Editing the projects of a source asks it for its list first.
    await p.setReply('listProjects', { result: { projects: PENDING.projects } });
    await stripe.getByRole('button', { name: 'Edit projects' }).click();
    const edit = p.page.getByRole('dialog', { name: 'Projects of Stripe' });
    await edit.getByLabel('Track Acme Labs').waitFor();
    expect(await last(p, 'listProjects')).toEqual({ sourceId: 'src_stripeaaaa' });
    await edit.getByRole('button', { name: 'Cancel' }).click();

    // A second Google product reuses the account signed in already; cancelling then keeps the
    // source that was there before.
    await p.setReply('connectGoogle', {
      result: {
        source: { id: 'src_gscaaaaaaa', provider: 'gsc', account: 'team@acme.example', meta: {} },
        projects: [{ externalId: 'sc-domain:acme.example', name: 'acme.example', detail: '', meta: {} }],
        note: 'Already connected; pick the projects to track.',
      },
    });
    await main.getByRole('button', { name: 'Connect Search Console' }).click();
    const google = p.page.getByRole('dialog', { name: 'Connect Search Console' });
    await google.getByRole('button', { name: 'Connect', exact: true }).click();
    await google.getByText('Already connected; pick the projects to track.').waitFor();
    expect(await last(p, 'connectGoogle')).toEqual({ provider: 'gsc', account: 'team@acme.example' });
    expect(await google.getByLabel('Track acme.example').isChecked()).toBe(true);
    await google.getByRole('button', { name: 'Cancel', exact: true }).click();
    await google.waitFor({ state: 'detached' });
    expect(await p.requests('removeSource')).toHaveLength(1);

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('Sources: a project list cut short says so, when connecting and when editing', async () => {
    const cut = 'Shows the first 500 of 1,234 zones.';
    const p = await open(appState());
    await p.page.locator('.sidebar [data-page="sources"]').click();
    const main = p.page.locator('main.page[data-page="sources"]');

    await p.setReply('connectKey', { result: { ...PENDING, note: 'Token reads 50 or more zones.', listNote: cut } });
    await main.getByRole('button', { name: 'Connect Stripe' }).click();
    const sheet = p.page.getByRole('dialog', { name: 'Connect Stripe' });
    await sheet.getByLabel('Restricted key').fill('rk_test_1');
    await sheet.getByRole('button', { name: 'Connect', exact: true }).click();
    await sheet.getByLabel('Track Acme Labs').waitFor();
    expect(await sheet.locator('.picker__note').allTextContents()).toEqual(['Token reads 50 or more zones.', cut]);
    await sheet.getByRole('button', { name: 'Cancel and remove' }).click();
    await sheet.waitFor({ state: 'detached' });

    const stripe = main.locator('[data-source="src_stripeaaaa"]');
    const edit = p.page.getByRole('dialog', { name: 'Projects of Stripe' });
    // The source's tracked projects are not in the list: a whole list no longer has them, while a
    // list cut short may have left them out, so they stay offered and tracked.
    for (const [listNote, notes, kept] of [
      [undefined, ['The source no longer offers Acme Inc., Acme Shop. Saving stops tracking them.'], []],
      [cut, [cut], ['acct_1', 'acct_2']],
    ] as const) {
      await p.setReply('listProjects', { result: { projects: PENDING.projects, listNote } });
      await stripe.getByRole('button', { name: 'Edit projects' }).click();
      await edit.getByLabel('Track Acme Labs').waitFor();
      expect(await edit.locator('.picker__note').allTextContents()).toEqual(notes);
      await edit.locator('button[type="submit"]').click();
      await edit.waitFor({ state: 'detached' });
      const sent = (await p.requests('setProjects')).at(-1)?.args as { selection: { externalId: string }[] };
      expect(sent.selection.map((s) => s.externalId)).toEqual(kept);
    }

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('Settings: each change sends the member it changes with an accepted value', async () => {
    const p = await open(
      appState((s) => {
        s.settings.appearance = 'light';
      }),
      2900,
    );
    await p.page.locator('.sidebar [data-page="settings"]').click();
    const main = p.page.locator('main.page[data-page="settings"]');
    await main.getByRole('combobox', { name: 'Scheduled refresh' }).selectOption({ label: 'Every 15 minutes' });
    await p.waitForRequest('setSettings');
    expect(await last(p, 'setSettings')).toEqual({ refreshMinutes: 15 });

    await main.getByRole('switch', { name: 'Pause the wallpaper dashboards' }).click();
    await p.waitForRequest('setSettings', (r) => 'paused' in r.args);
    expect(await last(p, 'setSettings')).toEqual({ paused: true });

    await main.getByLabel('Privacy filter now').selectOption({ label: 'Hide every figure' });
    await p.waitForRequest('setSettings', (r) => 'privacy' in r.args);
    expect(await last(p, 'setSettings')).toEqual({ privacy: 'numbers' });

    // A hot key that cannot work is explained and not sent.
    const reveal = main.getByLabel('Show the desktop');
    await reveal.fill('ctrl+1');
    await main.getByText('"1" cannot be used as the key.', { exact: false }).waitFor();
    await reveal.fill('ctrl+shift+K');
    await main.getByText('Press Ctrl+Shift+K.').waitFor();
    await reveal.press('Enter');
    await p.waitForRequest('setSettings', (r) => 'hotkeyReveal' in r.args);
    expect(await last(p, 'setSettings')).toEqual({ hotkeyReveal: 'ctrl+shift+k' });

    await main.getByLabel('Project', { exact: true }).selectOption({ label: 'Acme Inc. \u00b7 Stripe' });
    await main.getByLabel('Metric').selectOption({ label: 'MRR' });
    await main.getByRole('button', { name: 'Show in the status bar' }).click();
    await p.waitForRequest('setSettings', (r) => 'headline' in r.args);
    expect(await last(p, 'setSettings')).toEqual({
      headline: { query: { projectId: 'prj_pay', metric: 'mrr', kind: 'total', range: '7d' }, label: 'MRR, last 7 days' },
    });
    await p.screenshot('page-settings-light');

    // Deleting everything needs the acknowledgement in the page and then the dialog.
    await main.getByRole('button', { name: 'Delete all data…' }).click();
    const wipe = main.getByRole('button', { name: 'Delete everything' });
    expect(await wipe.isDisabled()).toBe(true);
    await main.getByLabel('I understand that this cannot be undone.').check();
    await wipe.click();
    await p.waitForRequest('deleteAllData');

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('Help: links, the details preview, a support message and a diagnostics report', async () => {
    const p = await open(appState(), 1300);
    await p.push('navigate', 'help');
    const main = p.page.locator('main.page[data-page="help"]');
    await main.waitFor();

    await main.getByRole('button', { name: /Help centre/ }).click();
    expect(await last(p, 'openExternal')).toEqual({ url: 'https://morvilane.app/help' });

    await p.setReply('supportMeta', { result: { appVersion: '1.0', os: 'Linux 6.1', arch: 'x86_64', sources: ['ga4', 'stripe'], displays: 2, locale: 'en_US' } });
    await main.getByRole('button', { name: 'Show the details' }).click();
    await main.getByText('ga4, stripe').waitFor();

    await main.getByRole('button', { name: 'Send message' }).click();
    await main.getByText('Enter the email address we should reply to.').waitFor();
    expect(await p.requests('supportSend')).toEqual([]);
    await main.getByLabel('Your email').fill('dana@acme.example');
    await main.getByLabel('Topic').selectOption('bug');
    await main.getByLabel('Message').fill('The trend widget shows <b>nothing</b>.');
    await p.setReply('supportSend', { result: { ticket: 'T-1234' } });
    await p.screenshot('page-help');
    await main.getByRole('button', { name: 'Send message' }).click();
    await main.getByText('as ticket T-1234').waitFor();
    expect(await last(p, 'supportSend')).toEqual({
      email: 'dana@acme.example',
      topic: 'bug',
      message: 'The trend widget shows <b>nothing</b>.',
      includeMeta: true,
    });

    await p.setReply('exportDiagnostics', { result: { saved: true } });
    await main.getByRole('button', { name: 'Save a diagnostics report…' }).click();
    await main.getByText('The report is saved.', { exact: false }).waitFor();

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('the first run connects a source, picks its projects and saves the first dashboard', async () => {
    const fresh = appState((s) => {
      s.settings.onboarded = false;
      s.settings.defaultDashboard = '';
      s.settings.displays = {};
      s.sources = [];
      s.projects = [];
      s.dashboards = [];
      s.snapshot = { results: {}, sources: {}, at: 0 };
    });
    const p = await open(fresh);
    const main = p.page.locator('main.page[data-page="onboarding"]');
    await main.getByRole('heading', { name: 'Welcome to Morvilane' }).waitFor();
    expect(await p.page.locator('.sidebar').count()).toBe(0);
    await p.screenshot('onboarding-welcome');

    await main.getByRole('button', { name: 'Connect Stripe' }).click();
    await p.setReply('connectKey', { result: PENDING });
    await main.getByLabel('Restricted key').fill('rk_live_1');
    await main.getByRole('button', { name: 'Connect', exact: true }).click();
    await main.getByRole('button', { name: 'Track 2 projects' }).click();
    await p.waitForRequest('setProjects');
    expect(await last(p, 'connectKey')).toEqual({ provider: 'stripe', fields: { key: 'rk_live_1' } });
    expect(await last(p, 'setProjects')).toMatchObject({ sourceId: 'src_newstripe', selection: PENDING.projects });

    // What the native side pushes once the projects are tracked.
    const connected = structuredClone(fresh);
    connected.sources = [{ id: 'src_newstripe', provider: 'stripe', account: 'Acme Labs', refreshMinutes: null, meta: {} }];
    connected.projects = [
      { id: 'prj_labs', sourceId: 'src_newstripe', externalId: 'acct_9', name: 'Acme Labs', color: '#FF7A45', enabled: true },
      { id: 'prj_test', sourceId: 'src_newstripe', externalId: 'acct_10', name: 'Acme Test', color: '#3FB6FF', enabled: true },
    ];
    await p.push('state', connected);
    await main.getByRole('heading', { name: 'Choose a layout' }).waitFor();
    await p.screenshot('onboarding-templates');
    await main.locator('[data-template="builtin-revenue"]').click();

    await main.getByLabel('Dashboard name').fill('Money');
    await main.getByRole('button', { name: 'Create the dashboard' }).click();
    const saved = await p.waitForRequest('saveDashboard');
    const dashboard = saved.args as { id: string; name: string; widgets: { projectId?: string; queries?: { metric: string }[] }[] };
    expect(dashboard.name).toBe('Money');
    expect(dashboard.id).toMatch(/^dash_[a-z0-9]{10}$/);
    expect(dashboard.widgets.length).toBeGreaterThan(0);
    expect(dashboard.widgets.every((w) => w.projectId === 'prj_labs')).toBe(true);
    expect(dashboard.widgets.flatMap((w) => w.queries ?? []).map((q) => q.metric)).toContain('mrr');
    await p.waitForRequest('setSettings');
    expect(await last(p, 'setSettings')).toEqual({ onboarded: true, defaultDashboard: dashboard.id });
    await p.page.locator('.sidebar').waitFor();
    expect(await p.page.locator('main.page').getAttribute('data-page')).toBe('dashboard');

    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('the first run can be skipped', async () => {
    const p = await open(
      appState((s) => {
        s.settings.onboarded = false;
        s.settings.appearance = 'light';
      }),
    );
    const main = p.page.locator('main.page[data-page="onboarding"]');
    await main.getByText('Continue with a connected source').waitFor();
    await p.screenshot('onboarding-light');
    await p.page.getByRole('button', { name: 'Skip for now' }).click();
    await p.page.locator('.sidebar').waitFor();
    expect(await last(p, 'setSettings')).toEqual({ onboarded: true });
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
