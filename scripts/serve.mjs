// A static server for the page's folder on 127.0.0.1, and nothing outside
// that folder. Run directly, it serves until stopped:
//   node serve.mjs DIR [PORT]    (PORT 0, or PORT busy: any free port)
// As a static host would: FILE.br or FILE.gz, where the build wrote one and
// the browser takes it, in place of FILE; every answer revalidated before
// use (no-cache, with an ETag), so that the service worker, sw.js, and the
// files it keeps are always those of the build being served.
import { readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
  '.png': 'image/png',
};

// The encodings a browser takes, from its Accept-Encoding (q=0 refuses one).
function acceptedEncodings(header = '') {
  const accepted = new Set();
  for (const part of header.split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

// The file to send for file: its brotli or gzip copy where there is one and
// the browser takes it, the file itself otherwise.
async function variantFor(file, acceptEncoding) {
  const accepted = acceptedEncodings(acceptEncoding);
  const variants = [];
  for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
    try {
      if ((await stat(file + suffix)).isFile()) variants.push({ encoding, path: file + suffix });
    } catch {
      // no such copy
    }
  }
  const chosen = variants.find(({ encoding }) => accepted.has(encoding));
  return { path: chosen?.path ?? file, encoding: chosen?.encoding, varies: variants.length > 0 };
}

async function fileFor(root, url) {
  let path;
  try {
    path = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch {
    return null;
  }
  const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
  if (!file.startsWith(root)) return null;
  try {
    return (await stat(file)).isFile() ? file : null;
  } catch {
    return null;
  }
}

// Serves dir on 127.0.0.1 at port; gives the address and close().
export async function serve(dir, port = 0) {
  const root = normalize(resolve(dir) + sep);
  const server = createServer(async (request, response) => {
    const file = await fileFor(root, request.url);
    if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(file ? 405 : 404).end();
      return;
    }
    const variant = await variantFor(file, request.headers['accept-encoding']);
    const { size, mtimeMs } = await stat(variant.path);
    const headers = {
      'Content-Type': contentTypes[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: `W/"${variant.encoding ?? 'identity'}-${size}-${Math.trunc(mtimeMs)}"`,
    };
    if (variant.encoding) headers['Content-Encoding'] = variant.encoding;
    if (variant.varies) headers.Vary = 'Accept-Encoding';
    if (request.headers['if-none-match'] === headers.ETag) {
      response.writeHead(304, headers).end();
      return;
    }
    const body = await readFile(variant.path);
    response.writeHead(200, { ...headers, 'Content-Length': body.length });
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // Stops serving at once: a browser's idle or preconnected sockets would
    // otherwise hold the port until they time out.
    close: () => new Promise((done) => {
      server.close(() => done());
      server.closeAllConnections();
    }),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  let served;
  try {
    served = await serve(dir, Number(port ?? 0));
  } catch (error) {
    if (error.code !== 'EADDRINUSE') throw error;
    served = await serve(dir, 0);
  }
  const { url } = served;
  console.log(`Updrift is served at ${url} (Ctrl+C stops it)`);
}
