import { describe, expect, test } from 'vitest';
import { metaLines, supportProblems } from './support';

const ok = { email: ' dana@acme.example ', topic: 'bug', message: 'It broke.' };

describe('support form checks', () => {
  test.each([
    [ok, {}],
    [{ ...ok, email: 'dana @acme.example' }, { email: 'Enter the email address we should reply to.' }],
    [{ ...ok, email: 'dana@localhost' }, { email: 'Enter the email address we should reply to.' }],
    [{ ...ok, email: 'a@b@c.example' }, { email: 'Enter the email address we should reply to.' }],
    [{ ...ok, email: `${'a'.repeat(242)}@acme.example` }, { email: 'Enter the email address we should reply to.' }],
    [{ ...ok, email: `${'a'.repeat(241)}@acme.example` }, {}],
    [{ ...ok, topic: 'Bug' }, { topic: 'Choose a topic.' }],
    [{ ...ok, message: ' \n ' }, { message: 'Write a message first.' }],
    [{ ...ok, message: 'x'.repeat(5000) }, {}],
    [{ ...ok, message: 'x'.repeat(5001) }, { message: 'The message is too long. Keep it under 5000 characters.' }],
  ])('%j', (draft, problems) => {
    expect(supportProblems(draft)).toEqual(problems);
  });

  test('shows every detail that is sent, known ones by name', () => {
    expect(metaLines({ appVersion: '1.0', sources: ['ga4', 'stripe'], displays: 2, extra: { a: 1 } })).toEqual([
      ['Morvilane version', '1.0'],
      ['Connected source kinds', 'ga4, stripe'],
      ['Screens', '2'],
      ['extra', '{"a":1}'],
    ]);
    expect(metaLines(null)).toEqual([]);
  });
});
