// What the page's tests and its measuring script share: a static server for
// the page's folder on 127.0.0.1, headless Chromium through puppeteer-core,
// and a page with the hooks the game's side reports to.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export { serve } from '../../scripts/serve.mjs';

// The system's Chromium: UPDRIFT_CHROMIUM, or chromium on the PATH.
export function chromiumPath() {
  if (process.env.UPDRIFT_CHROMIUM) return process.env.UPDRIFT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no chromium on the PATH (set UPDRIFT_CHROMIUM)');
}

// Headless Chromium with a profile of its own, removed on close().
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'updrift-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    userDataDir: profile,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page in a browser context of its own (its own lasting store), with the
// game's hooks; every console error, uncaught error and request for anything
// outside the page's folder is collected. With
// fixedTimeMs the page's clock of the day stands still at that moment (UTC).
export async function openGame(browser, url, { fixedTimeMs, context } = {}) {
  const ownContext = context || (await browser.createBrowserContext());
  const page = await ownContext.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const address = request.url();
    if (!address.startsWith(url) && !address.startsWith('data:')) {
      problems.push(`loaded from outside the page's folder: ${address}`);
    }
  });
  await page.emulateTimezone('UTC');
  await page.evaluateOnNewDocument((fixed) => {
    window.addEventListener('unhandledrejection', (event) => {
      console.error(`unhandled rejection: ${event.reason}`);
    });
    if (fixed !== null) {
      const SystemDate = Date;
      window.Date = class extends SystemDate {
        constructor(...args) {
          if (args.length) super(...args);
          else super(fixed);
        }
        static now() { return fixed; }
      };
    }
    const game = { trace: [], keyWaits: 0, ended: null, storedRecords: 0, tones: [], clockSetAt: [], awaited: [] };
    // Every tone the page plays: its frequency and, on the audio clock, when
    // it starts and stops.
    const SystemOscillator = OscillatorNode;
    window.OscillatorNode = class extends SystemOscillator {
      constructor(context, options) {
        super(context, options);
        this.seen = { freqHz: options.frequency };
        game.tones.push(this.seen);
      }
      start(when) { this.seen.start = when; super.start(when); }
      stop(when) { this.seen.stop = when; super.stop(when); }
    };
    window.updriftTest = game;
    window.updriftHooks = {
      onTrace: (line, realMs) => game.trace.push([line, realMs]),
      onWaitingForKey: () => { game.keyWaits += 1; },
      onRecordStored: (ok) => { if (ok) game.storedRecords += 1; },
      // The audio clock was set afresh just before the next tone was placed.
      onAudioClockSet: () => { game.clockSetAt.push(game.tones.length); },
      onEnded: (status) => { game.ended = status; },
      // What the game waits for, as the page's controls are told.
      onAwaiting: (name, offered) => { game.awaited.push({ name, labels: offered.map((key) => key.label) }); },
    };
  }, fixedTimeMs ?? null);
  return { page, context: ownContext, problems, ...gameControls(page) };
}

function gameControls(page) {
  const keyWaits = () => page.evaluate(() => window.updriftTest.keyWaits);
  return {
    // Until the game waits for a key more often than it had when count was taken.
    async untilWaitingForKey(count, timeout = 30000) {
      await page.waitForFunction((n) => window.updriftTest.keyWaits > n, { timeout }, count);
    },
    keyWaits,
    // Until the game waits for what name says ('menu_choice', 'steering', ...).
    async untilAwaiting(name, timeout = 30000) {
      await page.waitForFunction((wanted) => window.updriftTest.awaited.at(-1)?.name === wanted, { timeout }, name);
    },
    // Presses a key, then waits until the game waits for the next one.
    async pressAndWait(key, timeout) {
      const before = await keyWaits();
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.updriftTest.keyWaits > n, { timeout: timeout ?? 30000 }, before);
    },
    trace: () => page.evaluate(() => window.updriftTest.trace),
    canvasPixels: () => page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return { width: canvas.width, height: canvas.height, rgba: Array.from(pixels) };
    }),
    // A PNG decoded by the browser, without colour conversion, as RGBA.
    pngPixels: (bytes) => page.evaluate(async (data) => {
      const blob = new Blob([new Uint8Array(data)], { type: 'image/png' });
      const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return { width: bitmap.width, height: bitmap.height,
               rgba: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
    }, Array.from(bytes)),
  };
}
