// The page as an installed, offline page: kept by its service worker after
// one visit, replaced whole by a new build, still playing where there are no
// service workers; and the server that sends it precompressed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { launchBrowser, openGame, serve } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pageDir = process.env.UPDRIFT_PAGE_DIR || join(root, 'build-web/page');
const finishPage = join(root, 'src/backends/web/finish_page.mjs');
const sim = process.env.UPDRIFT_SIM || join(root, 'build/updrift-sim');
// The desktop's icon of the same native build, drawn from the same art.
const desktopIcon = join(dirname(sim), 'icons/hicolor/256x256/apps/updrift.png');
// A time of day at which a round without keys ends on the danger line.
const fixedTimeMs = Date.UTC(2026, 0, 1, 12, 34, 56, 750);

let chromium;
let scratch;

before(async () => {
  chromium = await launchBrowser();
  scratch = mkdtempSync(join(tmpdir(), 'updrift-web-offline-'));
});

after(async () => {
  await chromium?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function assertNoProblems(game) {
  assert.deepEqual(game.problems, [], 'the console shows errors');
}

async function visit(url, options) {
  const game = await openGame(chromium.browser, url, options);
  await game.page.goto(url);
  await game.untilWaitingForKey(0);
  return game;
}

// Until the page's service worker has kept the build and is active.
async function untilKept(game) {
  await game.page.waitForFunction(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return registration?.active?.state === 'activated';
  }, { timeout: 30000 });
}

const gameRecord = (game) => game.page.evaluate(() => Array.from(Module.FS.readFile('/game/dats.qel')));
const cacheNames = (game) => game.page.evaluate(() => caches.keys());

// A round without keys to its end, where the game asks for a name or
// another round.
async function playRound(game) {
  await game.pressAndWait('a');
  await game.pressAndWait('1');
  await game.pressAndWait('3', 60000);
  const lines = (await game.trace()).map(([line]) => line);
  assert.ok(lines.some((line) => line.includes('\tload\tmain.efx')), 'the round\'s screen was loaded');
  assert.match(lines.at(-1), /Your Name|play again/);
}

describe('after one visit', () => {
  it('the page loads with the network off, plays a round, and has the record from before', async () => {
    const server = await serve(pageDir);
    const game = await visit(server.url, { fixedTimeMs });
    try {
      await playRound(game);
      const stored = await game.page.evaluate(() => window.updriftTest.storedRecords);
      await game.page.keyboard.type('Keeper');
      await game.page.keyboard.press('Enter');
      await game.page.waitForFunction((n) => window.updriftTest.storedRecords > n, {}, stored);
      const record = await gameRecord(game);
      await untilKept(game);

      await server.close();
      await game.page.setOfflineMode(true);
      await game.page.reload();
      await game.untilWaitingForKey(0);
      assert.deepEqual(await gameRecord(game), record, 'the record from before');
      await playRound(game);
      assertNoProblems(game);
    } finally {
      await game.context.close();
      await server.close();
    }
  });
});

describe('the installable page', () => {
  it('has a manifest the browser reads without errors, whose icons are the desktop\'s at their sizes', async () => {
    const server = await serve(pageDir);
    const game = await visit(server.url);
    try {
      const session = await game.page.createCDPSession();
      const { errors, data } = await session.send('Page.getAppManifest');
      assert.deepEqual(errors, []);
      const manifest = JSON.parse(data);
      assert.equal(manifest.name, 'Updrift');
      assert.ok(['standalone', 'fullscreen'].includes(manifest.display), manifest.display);
      assert.ok(manifest.theme_color);
      // The art's pixels are whole blocks at 256 and 512 px: each pixel of
      // the 512 px icon is the one of the 256 px icon under it.
      const desktop = await game.pngPixels(readFileSync(desktopIcon));
      for (const icon of manifest.icons) {
        const shown = await game.pngPixels(readFileSync(join(pageDir, icon.src)));
        assert.equal(`${shown.width}x${shown.height}`, icon.sizes);
        if (shown.width !== 512) continue;
        let differing = 0;
        for (let y = 0; y < 512; y++) {
          for (let x = 0; x < 512; x++) {
            const at = (y * 512 + x) * 4;
            const under = ((y >> 1) * 256 + (x >> 1)) * 4;
            for (let c = 0; c < 4; c++) if (shown.rgba[at + c] !== desktop.rgba[under + c]) differing += 1;
          }
        }
        assert.equal(differing, 0, 'the 512 px icon differs from the desktop\'s');
      }
      assert.deepEqual(manifest.icons.map((icon) => icon.sizes).sort(), ['192x192', '512x512']);
      assertNoProblems(game);
    } finally {
      await game.context.close();
      await server.close();
    }
  });
});

describe('a new build served at the same address', () => {
  it('replaces the kept one on the visit after it is first seen, and the old cache is gone', async () => {
    const [oldDir, newDir] = [join(scratch, 'old'), join(scratch, 'new')];
    cpSync(pageDir, oldDir, { recursive: true });
    cpSync(pageDir, newDir, { recursive: true });
    const newMark = '.the-new-build {}\n';
    appendFileSync(join(newDir, 'page.css'), newMark);
    execFileSync('node', [finishPage, newDir]);

    let server = await serve(oldDir);
    const { port } = new URL(server.url);
    const context = await chromium.browser.createBrowserContext();
    try {
      const first = await visit(server.url, { context });
      await untilKept(first);
      const [oldCache] = await cacheNames(first);
      await first.page.close();

      await server.close();
      server = await serve(newDir, Number(port));
      // The old build still serves this visit, while the new one is kept.
      const second = await visit(server.url, { context });
      await second.page.waitForFunction(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        return Boolean(registration?.waiting);
      }, { timeout: 30000 });
      assertNoProblems(second);
      await second.page.close();

      // The next visit has the new build whole, from its cache alone.
      await server.close();
      const third = await openGame(chromium.browser, server.url, { context });
      await third.page.setOfflineMode(true);
      await third.page.goto(server.url);
      await third.untilWaitingForKey(0);
      const css = await third.page.evaluate(() => fetch('page.css').then((r) => r.text()));
      assert.ok(css.endsWith(newMark), 'the new build\'s page.css');
      const names = await cacheNames(third);
      assert.equal(names.length, 1, `caches: ${names}`);
      assert.notEqual(names[0], oldCache);
      assertNoProblems(third);
    } finally {
      await context.close();
      await server.close();
    }
  });
});

describe('without service workers the page still plays', () => {
  const cases = [
    { where: 'a browser that has none', setUp: () => { delete Navigator.prototype.serviceWorker; } },
    {
      where: 'a browser that refuses the registration',
      setUp: () => {
        ServiceWorkerContainer.prototype.register = () => Promise.reject(new DOMException('refused', 'SecurityError'));
      },
    },
    {
      where: 'a browser that throws at the registration',
      setUp: () => {
        ServiceWorkerContainer.prototype.register = () => { throw new DOMException('refused', 'SecurityError'); };
      },
    },
  ];
  let server;
  before(async () => { server = await serve(pageDir); });
  after(async () => { await server?.close(); });

  for (const { where, setUp } of cases) {
    it(where, async () => {
      const game = await openGame(chromium.browser, server.url);
      try {
        await game.page.evaluateOnNewDocument(setUp);
        await game.page.goto(server.url, { waitUntil: 'load' });
        await game.untilWaitingForKey(0);
        await game.pressAndWait('a');
        assertNoProblems(game);
      } finally {
        await game.context.close();
      }
    });
  }
});

// A GET with the given Accept-Encoding and other headers; the answer with
// its body as sent.
function get(url, headers) {
  return new Promise((done, fail) => {
    request(url, { headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', fail).end();
  });
}

describe('the server', () => {
  const decoders = { br: brotliDecompressSync, gzip: gunzipSync, identity: (bytes) => bytes };
  const cases = [
    { path: 'updrift.wasm', file: 'updrift.wasm', accept: 'gzip, deflate, br', encoding: 'br', type: 'application/wasm' },
    { path: 'updrift.js', file: 'updrift.js', accept: 'gzip', encoding: 'gzip', type: 'text/javascript; charset=utf-8' },
    { path: 'updrift.data', file: 'updrift.data', accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip', type: 'application/octet-stream' },
    { path: 'manifest.webmanifest', file: 'manifest.webmanifest', accept: 'br', encoding: 'br', type: 'application/manifest+json' },
    { path: '', file: 'index.html', accept: '', encoding: 'identity', type: 'text/html; charset=utf-8' },
  ];
  let server;
  before(async () => { server = await serve(pageDir); });
  after(async () => { await server?.close(); });

  for (const { path, file, accept, encoding, type } of cases) {
    it(`sends /${path} to a browser that takes "${accept}" as ${encoding}, ${type}`, async () => {
      const url = server.url + path;
      const answer = await get(url, { 'accept-encoding': accept });
      assert.equal(answer.status, 200);
      assert.equal(answer.headers['content-type'], type);
      assert.equal(answer.headers['content-encoding'], encoding === 'identity' ? undefined : encoding);
      assert.equal(answer.headers.vary, 'Accept-Encoding');
      assert.equal(answer.headers['cache-control'], 'no-cache');
      assert.equal(Number(answer.headers['content-length']), answer.body.length);
      assert.deepEqual(decoders[encoding](answer.body), readFileSync(join(pageDir, file)));
      const again = await get(url, { 'accept-encoding': accept, 'if-none-match': answer.headers.etag });
      assert.equal(again.status, 304);
      assert.equal(again.body.length, 0);
    });
  }
});
