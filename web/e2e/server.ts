// A tiny static server for the built interface, answering the paths the native scheme serves:
// the web root, "/user-image/<name>" and "/favicon/<name>" (from the fixtures here), and
// "/desktop-picture/<display>" (one fixture picture stands in for every desktop's).
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { basename, extname, join, normalize, resolve, sep } from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

const FIXTURES = resolve(import.meta.dirname, 'fixtures');

function fileFor(webRoot: string, path: string): string | null {
  if (path.startsWith('/user-image/')) return join(FIXTURES, 'images', basename(path));
  if (path.startsWith('/favicon/')) return join(FIXTURES, 'favicons', basename(path));
  if (path.startsWith('/desktop-picture/')) return join(FIXTURES, 'images', 'bg-1700000000.svg');
  const file = normalize(join(webRoot, path === '/' ? 'index.html' : path));
  return file === webRoot || file.startsWith(webRoot + sep) ? file : null;
}

export async function serve(webRoot: string): Promise<StaticServer> {
  const root = resolve(webRoot);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    const file = fileFor(root, path);
    if (!file) {
      res.writeHead(403).end();
      return;
    }
    readFile(file).then(
      (body) => {
        res.writeHead(200, {
          'Content-Type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
          'Cache-Control': 'no-cache',
        });
        res.end(body);
      },
      () => res.writeHead(404).end(),
    );
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}
