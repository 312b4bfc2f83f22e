// Measures the web page in headless Chromium (not a test; prints figures):
//   node tests/web/measure.mjs [PAGE_DIR]
// - frame pacing of a level-5 round, from the real times of the trace's
//   frame pauses, against the PC's 5.149 ms;
// - time from navigation to the title on the canvas, the median of a few
//   fresh visits, and the bytes the browser received for the page;
// - the size of the page's files, as files and as the server sends them
//   compressed (brotli, or gzip to a browser without it);
// - pass or fail against the page's targets for size and time to the title;
// - CPU time of the page's renderer process while the title waits, 10 s
//   (from 3 s after the title shows).
import { existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openGame, serve } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pageDir = process.argv[2] || join(root, 'build-web/page');
const pcFrameMs = 5.149;
const idleSeconds = 10;
// The page compiles its code in the background just after it starts.
const settleSeconds = 3;
const titleVisits = 7;
const kib = 1024;
// The page's targets: its files in all, as the browser receives them
// compressed, the wasm alone, and the title on the canvas after navigation.
const targets = { filesKib: 350, compressedKib: 120, wasmKib: 250, titleMs: 80 };

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function framePacing(browser, url) {
  const game = await openGame(browser, url);
  await game.page.goto(url);
  await game.untilWaitingForKey(0);
  await game.pressAndWait('a');
  await game.pressAndWait('1');
  await game.pressAndWait('5', 120000);
  const trace = await game.trace();
  await game.context.close();
  const pauses = trace.filter(([line]) => line.endsWith('\ttone\t0\t0.1')).map(([, realMs]) => realMs);
  const intervals = pauses.slice(1).map((t, i) => t - pauses[i]).sort((a, b) => a - b);
  const mean = intervals.reduce((sum, t) => sum + t, 0) / intervals.length;
  return { frames: intervals.length, mean, p50: percentile(intervals, 50), p99: percentile(intervals, 99),
           max: intervals.at(-1) };
}

async function timeToTitle(browser, url) {
  const game = await openGame(browser, url);
  const session = await game.page.createCDPSession();
  await session.send('Network.enable');
  let receivedBytes = 0;
  session.on('Network.loadingFinished', (event) => { receivedBytes += event.encodedDataLength; });
  await game.page.evaluateOnNewDocument(() => {
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      const titleLoaded = window.updriftTest.trace.some(([line]) => line.endsWith('\tload\ttitle.efx'));
      if (titleLoaded && window.titleShownMs === undefined) window.titleShownMs = performance.now();
      return put.apply(this, args);
    };
  });
  await game.page.goto(url);
  await game.untilWaitingForKey(0);
  const ms = await game.page.evaluate(() => window.titleShownMs);
  await game.context.close();
  return { ms, receivedBytes };
}

async function idleRendererCpu(browser, url) {
  const game = await openGame(browser, url);
  await game.page.goto(url);
  await game.untilWaitingForKey(0);
  await new Promise((done) => setTimeout(done, settleSeconds * 1000));
  const session = await browser.target().createCDPSession();
  const cpu = async () => {
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    return new Map(processInfo.filter((p) => p.type === 'renderer').map((p) => [p.id, p.cpuTime]));
  };
  const before = await cpu();
  await new Promise((done) => setTimeout(done, idleSeconds * 1000));
  const after = await cpu();
  await session.detach();
  await game.context.close();
  // The page's renderer is the one that worked most.
  return Math.max(...[...after].map(([id, t]) => t - (before.get(id) ?? t)));
}

// Each file of the page: its size, and what the server sends for it to a
// browser that takes brotli, and to one that takes gzip only.
function sizes(dir) {
  const size = (name) => statSync(join(dir, name)).size;
  const sent = (name, suffix) => (existsSync(join(dir, name + suffix)) ? size(name + suffix) : size(name));
  return readdirSync(dir)
    .filter((name) => !name.endsWith('.gz') && !name.endsWith('.br'))
    .map((name) => ({ name, bytes: size(name), br: sent(name, '.br'), gzip: sent(name, '.gz') }));
}

function verdict(name, value, target, unit) {
  const shown = unit === 'KiB' ? (value / kib).toFixed(1) : value.toFixed(1);
  console.log(`target ${name}: ${shown} ${unit} (at most ${target}): ${value <= target * (unit === 'KiB' ? kib : 1) ? 'pass' : 'FAIL'}`);
}

const server = await serve(pageDir);
const chromium = await launchBrowser();
try {
  const pacing = await framePacing(chromium.browser, server.url);
  console.log(`frame pacing, level 5, ${pacing.frames} frames: mean ${pacing.mean.toFixed(3)} ms ` +
              `(PC ${pcFrameMs}), median ${pacing.p50.toFixed(3)}, p99 ${pacing.p99.toFixed(3)}, ` +
              `max ${pacing.max.toFixed(3)} ms`);
  const visits = [];
  for (let i = 0; i < titleVisits; i++) visits.push(await timeToTitle(chromium.browser, server.url));
  const titleMs = visits.map((v) => v.ms).sort((a, b) => a - b);
  const titleMedianMs = percentile(titleMs, 50);
  console.log(`time to the title from navigation, ${titleVisits} fresh visits: median ${titleMedianMs.toFixed(1)} ms ` +
              `(${titleMs.map((ms) => ms.toFixed(1)).join(', ')})`);
  console.log(`received by the browser for a first visit: ${visits[0].receivedBytes} bytes`);
  const cpuSeconds = await idleRendererCpu(chromium.browser, server.url);
  console.log(`renderer CPU while the title waits ${idleSeconds} s: ${(cpuSeconds * 1000).toFixed(1)} ms ` +
              `(${((cpuSeconds / idleSeconds) * 100).toFixed(2)} %)`);
  const total = { bytes: 0, br: 0, gzip: 0 };
  const files = sizes(pageDir);
  for (const file of files) {
    for (const key of Object.keys(total)) total[key] += file[key];
    console.log(`size ${file.name}: ${file.bytes} bytes, sent ${file.br} (brotli), ${file.gzip} (gzip)`);
  }
  console.log(`size of the page in all: ${total.bytes} bytes, sent ${total.br} (brotli), ${total.gzip} (gzip)`);
  verdict('files in all', total.bytes, targets.filesKib, 'KiB');
  verdict('as received compressed', total.br, targets.compressedKib, 'KiB');
  verdict('the wasm', files.find((f) => f.name === 'updrift.wasm').bytes, targets.wasmKib, 'KiB');
  verdict('the title after navigation', titleMedianMs, targets.titleMs, 'ms');
} finally {
  await chromium.close();
  await server.close();
}
