import { afterEach, describe, expect, test, vi } from 'vitest';
import { call, connect, onEvent, readReply } from './bridge';

type Win = { webkit?: unknown; __morvi?: { push(e: string, d: unknown): void } };
const g = globalThis as unknown as { window?: Win };

afterEach(() => {
  delete g.window;
});

type Sent = { op: string; args: unknown; reply?: unknown };

function install(answer: (message: Sent) => unknown): Sent[] {
  const sent: Sent[] = [];
  g.window = {
    webkit: {
      messageHandlers: {
        morvi: {
          postMessage: (m: Sent) => {
            sent.push(m);
            return Promise.resolve(answer(m));
          },
        },
      },
    },
  };
  return sent;
}

describe('bridge', () => {
  test.each([
    [{ ok: true, result: { a: 1 } }, { a: 1 }],
    [{ ok: true }, null],
    [{ result: null }, null],
  ])('the reply %o resolves to %o', (reply, result) => {
    expect(readReply(reply)).toEqual(result);
  });

  test.each([
    [{ ok: false, error: 'That dashboard is gone.' }, 'That dashboard is gone.'],
    [{ error: 'Bad message.' }, 'Bad message.'],
    [{ ok: false }, 'Something went wrong.'],
    [null, 'Morvilane sent an answer this page does not understand.'],
    ['yes', 'Morvilane sent an answer this page does not understand.'],
  ])('the reply %o fails with "%s"', (reply, message) => {
    expect(() => readReply(reply)).toThrow(message);
  });

  test('requests carry the op and its arguments, an empty object when there are none', async () => {
    const sent = install((m) => ({ ok: true, result: m.op }));
    await expect(call('assignDisplay', { display: 'd', dashboard: 'off' })).resolves.toBe('assignDisplay');
    await call('revealDesktop');
    expect(sent).toEqual([
      { op: 'assignDisplay', args: { display: 'd', dashboard: 'off' }, reply: 'text' },
      { op: 'revealDesktop', args: {}, reply: 'text' },
    ]);
  });

  test.each([
    ['{"ok":true,"result":{"a":[1,"é"]}}', { a: [1, 'é'] }],
    ['{"ok":true}', null],
    [{ ok: true, result: { a: 1 } }, { a: 1 }],
  ])('a request answered with %o resolves to %o', async (reply, result) => {
    install(() => reply);
    await expect(call('getState')).resolves.toEqual(result);
  });

  test.each([
    ['{"ok":false,"error":"That dashboard is gone."}', 'That dashboard is gone.'],
    ['{"ok":true', 'Morvilane sent an answer this page does not understand.'],
    ['"yes"', 'Morvilane sent an answer this page does not understand.'],
  ])('a request answered with the text %s fails with "%s"', async (reply, message) => {
    install(() => reply);
    await expect(call('getState')).rejects.toThrow(message);
  });

  test('connect asks for the state before "ready" is answered', async () => {
    let answerReady: (reply: unknown) => void = () => {};
    const sent: string[] = [];
    g.window = {
      webkit: {
        messageHandlers: {
          morvi: {
            postMessage: (m: Sent) => {
              sent.push(m.op);
              if (m.op === 'ready') return new Promise((resolve) => (answerReady = resolve));
              return Promise.resolve(JSON.stringify({ ok: true, result: { mode: 'wallpaper' } }));
            },
          },
        },
      },
    };
    const doc = connect();
    await Promise.resolve();
    expect(sent).toEqual(['ready', 'getState']);
    answerReady(JSON.stringify({ result: null }));
    await expect(doc).resolves.toEqual({ mode: 'wallpaper' });
  });

  test('outside the program a request fails with a message instead of a type error', async () => {
    await expect(call('getState')).rejects.toThrow('This page only works inside Morvilane.');
  });

  test('connect says "ready" before it asks for the state, then pushed events reach listeners', async () => {
    const sent = install((m) => (m.op === 'ready' ? { result: null } : { ok: true, result: { mode: 'app' } }));
    const doc = await connect();
    expect(doc).toEqual({ mode: 'app' });
    expect(sent.map((m) => m.op)).toEqual(['ready', 'getState']);

    const seen: unknown[] = [];
    const stop = onEvent('navigate', (page) => seen.push(page));
    // A listener that throws is reported and does not keep the others from hearing the event.
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stopThrowing = onEvent('navigate', () => {
      throw new Error('boom');
    });
    g.window!.__morvi!.push('navigate', 'sources');
    stop();
    stopThrowing();
    g.window!.__morvi!.push('navigate', 'help');
    expect(seen).toEqual(['sources']);
    expect(report).toHaveBeenCalledOnce();
    report.mockRestore();
  });
});
