import { describe, expect, test } from 'vitest';
import type { Project, RemoteProject, SourceStatus, StateDocument, SystemInfo } from '../../types';
import { checkForm, formFields } from './connectForm';
import { accountsToSignInAgain, access, asksToSignInAgain, pickerRows, readPending, readRemoteProjects, reusableAccounts, setProjectsArgs, unavailable } from './connection';

const remote = (externalId: string, name = externalId): RemoteProject => ({ externalId, name, detail: '', meta: {} });
const tracked = (externalId: string, name: string): Project => ({
  id: `prj_${externalId}`,
  sourceId: 'src_a',
  externalId,
  name,
  color: '#FF7A45',
  enabled: true,
});

describe('connect form', () => {
  const fields = formFields({
    fields: [
      { id: 'key', label: 'API key', placeholder: 'sk_...', secret: true, optional: false },
      { id: 'team', label: 'Team', placeholder: '', secret: false, optional: true },
      { id: 'key', label: 'Duplicate', placeholder: '', secret: false, optional: true },
      { label: 'No id' } as never,
      null as never,
    ],
  });

  test('keeps usable fields once, in order', () => {
    expect(fields.map((f) => [f.id, f.secret, f.optional])).toEqual([
      ['key', true, false],
      ['team', false, true],
    ]);
    expect(formFields(null)).toEqual([]);
  });

  test.each([
    [{ key: '  sk_live_1\n', team: '' }, { key: 'sk_live_1' }, {}],
    [{ key: ' ', team: 'core' }, { team: 'core' }, { key: 'API key is needed.' }],
    [{}, {}, { key: 'API key is needed.' }],
  ])('checks %j', (entered, values, errors) => {
    expect(checkForm(fields, entered)).toEqual({ values, errors });
  });
});

describe('access', () => {
  const field = (secret: boolean) => ({ id: secret ? 'key' : 'packages', label: 'x', placeholder: '', secret, optional: false });
  test.each([
    ['a form with a secret', { auth: 'key', fields: [field(false), field(true)] }, 'key'],
    ['a form without one, as npm and Substack', { auth: 'key', fields: [field(false)] }, 'open'],
    ['Google', { auth: 'oauth', fields: [field(false)] }, 'google'],
    ['local logs', { auth: 'local', fields: [] }, 'local'],
  ])('%s', (_what, provider, expected) => {
    expect(access(provider as never)).toBe(expected);
  });
});

describe('pending connections', () => {
  test('reads the answer of a connect request and drops projects that would not decode', () => {
    const p = readPending({
      source: { id: 'src_1', provider: 'stripe', account: 'Acme', meta: {} },
      projects: [remote('acct_1', 'Acme'), { externalId: 'x', name: 'No detail', meta: {} }, { ...remote('y'), meta: { n: 1 } }],
      note: 'Signed in.',
      listNote: 'Shows the first 500 of 1,234 zones.',
    });
    expect(p).toEqual({
      sourceId: 'src_1',
      provider: 'stripe',
      account: 'Acme',
      projects: [remote('acct_1', 'Acme')],
      note: 'Signed in.',
      listNote: 'Shows the first 500 of 1,234 zones.',
    });
    // An answer without the member, or with another kind of value, has a whole list.
    expect(readPending({ source: { id: 'src_2' }, projects: [], listNote: 7 })?.listNote).toBe('');
    expect(readPending({ source: { id: 'src_2' }, projects: [] })?.listNote).toBe('');
    expect(readPending({ projects: [] })).toBeNull();
    expect(readPending(null)).toBeNull();
    expect(readRemoteProjects('nope')).toEqual([]);
  });

  test('a short new list starts selected, a long one empty, tracked projects keep choice and name', () => {
    const five = ['a', 'b', 'c', 'd', 'e'].map((x) => remote(x));
    expect(pickerRows(five, [], true).every((r) => r.selected)).toBe(true);
    expect(pickerRows([...five, remote('f')], [], true).some((r) => r.selected)).toBe(false);
    expect(pickerRows(five, [], false).some((r) => r.selected)).toBe(false);
    const rows = pickerRows([remote('a', 'Site A'), remote('b', 'Site B')], [tracked('b', 'My B')], false);
    expect(rows.map((r) => [r.selected, r.name])).toEqual([
      [false, 'Site A'],
      [true, 'My B'],
    ]);
  });

  test('sends the selection in list order with every name, an emptied one going back to the provider name', () => {
    const rows = [
      { project: remote('a', 'Site A'), selected: true, name: ' Shop ' },
      { project: remote('b', 'Site B'), selected: false, name: 'Unused' },
      { project: remote('c', 'Site C'), selected: true, name: '  ' },
    ];
    expect(setProjectsArgs('src_1', rows)).toEqual({
      sourceId: 'src_1',
      selection: [remote('a', 'Site A'), remote('c', 'Site C')],
      names: { a: 'Shop', c: 'Site C' },
    });
  });
});

describe('connecting', () => {
  const system = { googleReady: true, claudeLogs: true, codexLogs: false } as SystemInfo;

  test.each([
    [{ id: 'stripe', auth: 'key', name: 'Stripe' }, system, null],
    // Named as the native catalogue names them: the sentence names the tool, not the source.
    [{ id: 'claude', auth: 'local', name: 'Claude Code usage' }, system, null],
    [
      { id: 'codex', auth: 'local', name: 'Codex usage' },
      system,
      'Codex has not written any session logs on this computer yet.',
    ],
    [
      { id: 'claude', auth: 'local', name: 'Claude Code usage' },
      { ...system, claudeLogs: false },
      'Claude Code has not written any session logs on this computer yet.',
    ],
    [{ id: 'ga4', auth: 'oauth', name: 'Google Analytics' }, { ...system, googleReady: false }, 'Google sign-in needs a Google client. Add yours in Settings under Google client.'],
  ] as const)('availability of %j', (provider, sys, reason) => {
    expect(unavailable(provider, sys)).toBe(reason);
  });

  test('offers the accounts of shared Google sign-ins, each once, only to providers that share them', () => {
    const doc = {
      sources: [
        { id: '1', provider: 'ga4', account: 'a@x.example' },
        { id: '2', provider: 'gsc', account: 'a@x.example' },
        { id: '3', provider: 'youtube', account: 'Channel' },
        { id: '4', provider: 'firebase', account: 'b@x.example' },
      ],
    } as StateDocument;
    expect(reusableAccounts(doc, 'gsc')).toEqual(['a@x.example', 'b@x.example']);
    expect(reusableAccounts(doc, 'youtube')).toEqual([]);
    expect(reusableAccounts(doc, 'googleads')).toEqual([]);
  });

  const REVOKED = 'Google access was revoked or has expired. Sign in again.';
  const status = (state: SourceStatus['state'], message?: string) => ({ state, message }) as SourceStatus;

  test.each([
    ['revoked', status('error', REVOKED), true],
    ['no tokens', status('error', 'Google needs you to sign in again.'), true],
    ['other failure', status('error', 'Google did not answer.'), false],
    ['fine', status('ok'), false],
    ['offline with the words', status('offline', REVOKED), false],
    ['no status', undefined, false],
  ])('a %s source asks for a new sign-in: %s', (_, s, asks) => {
    expect(asksToSignInAgain(s)).toBe(asks);
  });

  test('accounts whose sources ask for a new sign-in are marked', () => {
    const doc = {
      sources: [
        { id: '1', provider: 'ga4', account: 'a@x.example' },
        { id: '2', provider: 'gsc', account: 'b@x.example' },
        { id: '3', provider: 'youtube', account: 'c@x.example' },
      ],
    } as StateDocument;
    const statuses = { '1': status('error', REVOKED), '2': status('ok'), '3': status('error', REVOKED) };
    expect([...accountsToSignInAgain(doc, statuses)]).toEqual(['a@x.example']);
  });
});
