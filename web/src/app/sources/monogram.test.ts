import { describe, expect, test } from 'vitest';
import { markHue, monogram } from './monogram';

describe('provider marks', () => {
  test.each([
    ['Claude Code usage', 'CC'],
    ['Codex usage', 'Co'],
    ['Cursor', 'Cu'],
    ['Cloudflare Web Analytics', 'CW'],
    ['Google Analytics 4', 'G4'],
    ['X', 'X'],
    ['Kit (ConvertKit)', 'Ki'],
    ['Cal.com', 'Ca'],
    ['Lemon Squeezy', 'LS'],
    ['  ', '?'],
  ])('%s shows %s', (name, mark) => {
    expect(monogram(name)).toBe(mark);
  });

  test('names that start alike get different marks and hues', () => {
    const providers = [
      ['claude', 'Claude Code usage'],
      ['codex', 'Codex usage'],
      ['cursor', 'Cursor'],
      ['cloudflare', 'Cloudflare Web Analytics'],
    ];
    expect(new Set(providers.map(([, name]) => monogram(name!))).size).toBe(4);
    expect(new Set(providers.map(([id]) => markHue(id!))).size).toBe(4);
  });
});
