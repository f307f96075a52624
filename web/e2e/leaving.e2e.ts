// Closing the window or quitting while the editor holds unsaved edits: the page tells the native
// side whether it holds any, and when asked before a close or a quit it asks its user what Cancel
// asks; only "Discard" lets the window close or the program quit.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { fixtures, startHarness, type Harness, type ShimPage } from './harness';

let h: Harness;

beforeAll(async () => {
  h = await startHarness();
});

afterAll(async () => {
  await h?.close();
});

async function editing(): Promise<ShimPage> {
  const { state } = fixtures();
  state.mode = 'app';
  delete state.displayKey;
  const p = await h.open({ mode: 'app', state, width: 1440, height: 900 });
  await p.page.locator('main.page[data-page="dashboard"] [data-card]').first().waitFor();
  await p.page.getByRole('button', { name: 'Edit', exact: true }).click();
  await p.page.locator('.editor').waitFor();
  return p;
}

const unsaved = async (p: ShimPage) => (await p.requests('unsavedEdits')).map((r) => r.args.unsaved);
const question = (p: ShimPage) => p.page.getByRole('dialog', { name: 'Discard your changes?' });

describe('closing while editing', () => {
  test('the native side hears of unsaved edits as they come and go', async () => {
    const p = await editing();
    expect(await unsaved(p)).toEqual([]);
    await p.page.locator('.editor__name').fill('Renamed');
    await p.waitForRequest('unsavedEdits');
    expect(await unsaved(p)).toEqual([true]);
    await p.page.getByRole('button', { name: 'Undo' }).click();
    await p.waitForRequest('unsavedEdits', (r) => r.args.unsaved === false);
    expect(await unsaved(p)).toEqual([true, false]);
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('a close asks the question of Cancel, and keeping the edits keeps the window and the edits', async () => {
    const p = await editing();
    await p.page.locator('.editor__name').fill('Renamed');
    await p.page.locator('[data-add="note"]').click();
    const widgets = await p.page.locator('.edit-item').count();
    // The user went on to another page meanwhile: the question brings the editor back.
    await p.page.locator('.sidebar [data-page="settings"]').click();
    await p.push('confirmClose', { quit: false });
    await question(p).waitFor();
    // Taken at once: the native side would otherwise take the page for stuck.
    expect(await p.requests('closeQuestionTaken')).toHaveLength(1);
    expect(await p.page.locator('main.page').getAttribute('data-page')).toBe('dashboard');
    await p.screenshot('leaving-question');

    await question(p).getByRole('button', { name: 'Keep editing' }).click();
    await question(p).waitFor({ state: 'detached' });
    expect(await p.page.locator('.editor__name').inputValue()).toBe('Renamed');
    expect(await p.page.locator('.edit-item').count()).toBe(widgets);
    expect(await p.requests('closeWindow')).toEqual([]);
    expect(await p.requests('quit')).toEqual([]);
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test.each([
    [false, 'closeWindow'],
    [true, 'quit'],
  ] as const)('after "Discard" a close or a quit (quit %s) goes on', async (quit, op) => {
    const p = await editing();
    await p.page.locator('.editor__name').fill('Renamed');
    await p.push('confirmClose', { quit });
    await question(p).getByRole('button', { name: 'Discard' }).click();
    const sent = await p.waitForRequest(op);
    expect(sent.args).toEqual({ discard: true });
    await p.page.locator('.editor').waitFor({ state: 'detached' });
    expect(p.errors).toEqual([]);
    await p.close();
  });

  test('with nothing left unsaved, the asked close goes on without a question', async () => {
    const p = await editing();
    await p.push('confirmClose', { quit: false });
    expect((await p.waitForRequest('closeWindow')).args).toEqual({ discard: true });
    expect(await question(p).count()).toBe(0);
    expect(p.errors).toEqual([]);
    await p.close();
  });
});
