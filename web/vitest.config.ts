import { defineConfig } from 'vitest/config';

// The pure modules, in Node.
export default defineConfig({
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
