import { existsSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';

// The page is served from morvi://app/index.html, so every asset path is relative and the output
// goes wherever the build system wants it (the scheme handler's web root).
const outDir = resolve(import.meta.dirname, process.env.MORVI_WEB_OUT || '../build/share/morvilane/web');

// The build empties its output folder; refuse to do that to a folder that is not an earlier build,
// so a mistyped MORVI_WEB_OUT cannot wipe anything else.
function guardOutDir(): void {
  if (!existsSync(outDir)) return;
  const entries = readdirSync(outDir);
  if (entries.length > 0 && !entries.includes('index.html')) {
    throw new Error(`Refusing to empty ${outDir}: it does not hold an earlier build of the interface.`);
  }
}

// Classic scripts instead of module scripts: a module script and a crossorigin stylesheet are
// fetched in CORS mode, which a private URL scheme may not be registered for. One self-contained
// bundle behaves the same on every engine. It runs from the head, before the first paint, so the
// page knows its mode (a wallpaper is transparent, the window is not) before anything is drawn.
function classicScripts(): Plugin {
  return {
    name: 'morvi-classic-scripts',
    enforce: 'post',
    transformIndexHtml(html) {
      return html
        .replace(/<script type="module" crossorigin src=/g, '<script src=')
        .replace(/<script type="module" src=/g, '<script src=')
        .replace(/ crossorigin(?=[ >])/g, '');
    },
  };
}

guardOutDir();

export default defineConfig({
  base: './',
  plugins: [classicScripts()],
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    assetsInlineLimit: 0,
    sourcemap: false,
    // One stylesheet file: a single classic bundle would otherwise inject its CSS from script.
    cssCodeSplit: false,
    rolldownOptions: {
      output: { format: 'iife' },
    },
  },
});
