// What the page's test files share: where the page and updrift-sim are, the
// game run by updrift-sim beside the page, and the page's trace checked
// against its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { launchBrowser, openGame, serve } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pageDir = process.env.UPDRIFT_PAGE_DIR || join(root, 'build-web/page');
const webGameDir = process.env.UPDRIFT_WEB_GAME_DIR || join(root, 'build-web/game');
const sim = process.env.UPDRIFT_SIM || join(root, 'build/updrift-sim');

// 12:34:56.75 UTC: a time of day whose hundredths are exact in binary, so
// that the page and updrift-sim seed the same.
// The page served and one browser, for all the tests of a file: started
// before the first, closed after the last. open(options) opens the page in a
// browser context of its own.
export function servedPage() {
  let server;
  let chromium;
  before(async () => {
    server = await serve(pageDir);
    chromium = await launchBrowser();
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
  });
  return {
    get url() { return server.url; },
    open: (options) => openGame(chromium.browser, server.url, options),
  };
}

export const fixedTimeMs = Date.UTC(2026, 0, 1, 12, 34, 56, 750);
export const fixedClockSeconds = '45296.75';

// Runs updrift-sim in a fresh copy of the page's game files; gives its trace
// lines, the screen's PNG and the record it leaves.
export function runSim({ keys, clock = '0', record }) {
  const dir = mkdtempSync(join(tmpdir(), 'updrift-web-sim-'));
  try {
    cpSync(webGameDir, dir, { recursive: true });
    if (record !== undefined) writeFileSync(join(dir, 'dats.qel'), record);
    writeFileSync(join(dir, 'keys'), keys);
    execFileSync(sim, ['--dir', dir, '--clock', clock, '--keys', join(dir, 'keys'),
                       '--trace', join(dir, 'trace'), '--screen', join(dir, 'screen.png')]);
    return {
      trace: readFileSync(join(dir, 'trace'), 'utf8').trimEnd().split('\n'),
      png: readFileSync(join(dir, 'screen.png')),
      record: readFileSync(join(dir, 'dats.qel')),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function assertNoProblems(game) {
  assert.deepEqual(game.problems, [], 'the console shows errors');
}

// The trace's own names of keys, as a key script names them.
const scriptKeyNames = {
  ' ': 'Space', 'ext:75': 'Left', 'ext:77': 'Right', 'ext:72': 'Up', 'ext:80': 'Down',
  'ext:71': 'Home', 'ext:79': 'End', 'chr:13': 'Enter', 'chr:27': 'Escape',
  'chr:8': 'Backspace', 'chr:9': 'Tab',
};

// The key events of a trace as a key script for updrift-sim, at the trace's
// own times, which are the game's clock rounded to thousandths. A key read
// in a frame carries the frame's time, as the frame's events before it do:
// half a thousandth is taken off, so that the key is due no later than the
// page read it and lands in the same frame. A key the game waited for moved
// the clock on to it: half a thousandth is added, so that it is due no
// earlier than the page read it.
export function keyScript(traceLines) {
  const script = [];
  let previousTime = null;
  for (const line of traceLines) {
    const [time, kind, key] = line.split('\t');
    if (kind === 'key') {
      const name = scriptKeyNames[key] ?? (key.length === 1 ? key : null);
      assert.ok(name !== null, `no key script name for the key ${key}`);
      const half = time === previousTime ? -0.0005 : 0.0005;
      script.push(`${(Number(time) + half).toFixed(4)} ${name}`);
    }
    previousTime = time;
  }
  return script.join('\n') + '\n';
}

// The same events in the same order, at times no further apart than the key
// script's rounding moves them.
export function assertSameTrace(pageLines, simLines) {
  const events = (lines) => lines.map((line) => line.split('\t').slice(1).join('\t'));
  assert.deepEqual(events(pageLines), events(simLines));
  pageLines.forEach((line, i) => {
    const apartMs = Math.abs(Number(line.split('\t')[0]) - Number(simLines[i].split('\t')[0]));
    assert.ok(apartMs <= 0.0015, `${line} in the page, ${simLines[i]} in updrift-sim`);
  });
}

