// The page records every game: a round played in the page, saved with
// "Save this game", plays again in updrift-sim --replay as it was played;
// and a recording made elsewhere plays in the page as it did there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { deflateSync } from 'node:zlib';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import { assertNoProblems, assertSameTrace, fixedClockSeconds, fixedTimeMs, servedPage } from './game_checks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webGameDir = process.env.UPDRIFT_WEB_GAME_DIR || join(root, 'build-web/game');
const sim = process.env.UPDRIFT_SIM || join(root, 'build/updrift-sim');

const site = servedPage();

// updrift-sim --replay of the file, in a copy of the page's pictures: its
// trace lines.
function replayTrace(recording) {
  const dir = mkdtempSync(join(tmpdir(), 'updrift-web-replay-'));
  try {
    cpSync(webGameDir, dir, { recursive: true });
    execFileSync(sim, ['--dir', dir, '--replay', recording, '--trace', join(dir, 'trace')]);
    return readFileSync(join(dir, 'trace'), 'utf8').trimEnd().split('\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function downloaded(dir) {
  for (;;) {
    const names = existsSync(dir) ? readdirSync(dir).filter((name) => name.endsWith('.rec')) : [];
    if (names.length === 1) return join(dir, names[0]);
    await new Promise((done) => setTimeout(done, 50));
  }
}

describe('a game saved from the page', () => {
  it('is offered after the round, and replays in updrift-sim with the same trace', async () => {
    const game = await site.open({ fixedTimeMs });
    const downloads = mkdtempSync(join(tmpdir(), 'updrift-web-downloads-'));
    try {
      const session = await game.page.createCDPSession();
      await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await game.page.goto(site.url);
      await game.untilWaitingForKey(0);
      assert.equal(await game.page.$eval('#after-round', (e) => e.hidden), true, 'no saving before a round');
      // At this time of day a round without keys ends on the danger line.
      await game.pressAndWait('a');
      await game.pressAndWait('1');
      await game.pressAndWait('3', 60000);
      const waits = await game.keyWaits();
      await game.page.keyboard.type('Saver');
      await game.page.keyboard.press('Enter');
      await game.page.waitForFunction(
        (n) => window.updriftTest.trace.at(-1)[0].endsWith('Do you want to play again?') &&
               window.updriftTest.keyWaits > n, {}, waits);
      assert.equal(await game.page.$eval('#after-round', (e) => e.hidden), false, 'saving is offered after the round');
      const pageLines = (await game.trace()).map(([line]) => line);

      await game.page.click('#save-game');
      const file = await downloaded(downloads);
      const text = readFileSync(file, 'latin1');
      assert.match(text, /^updrift-recording 1\nclock 45296\.75/);
      assert.match(text, /\nrecord /);
      const replayed = replayTrace(file);
      assertSameTrace(pageLines, replayed.slice(0, pageLines.length));
      assertNoProblems(game);
    } finally {
      await game.context.close();
      rmSync(downloads, { recursive: true, force: true });
    }
  });
});

// updrift-sim --record of a key script in a copy of the page's pictures:
// the recording's text and the run's trace lines.
function simRecording(keys) {
  const dir = mkdtempSync(join(tmpdir(), 'updrift-web-record-'));
  try {
    cpSync(webGameDir, dir, { recursive: true });
    writeFileSync(join(dir, 'keys'), keys);
    execFileSync(sim, ['--dir', dir, '--clock', fixedClockSeconds, '--keys', join(dir, 'keys'),
                       '--record', join(dir, 'game.rec'), '--trace', join(dir, 'trace')]);
    return {
      text: readFileSync(join(dir, 'game.rec'), 'latin1'),
      trace: readFileSync(join(dir, 'trace'), 'utf8').trimEnd().split('\n'),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The round's start, and the round played to its end at a glance left.
const recordedKeys = '0 a\n100 1\n200 3\n2500 Left\n2600 Right\n';

async function watchToTheEnd(game) {
  await game.page.waitForFunction(() => !document.getElementById('watch-controls').hidden);
  for (let i = 0; i < 3; i++) await game.page.click('#watch-faster');
  await game.page.waitForFunction(() => document.getElementById('watch-state').textContent === 'Watching at 8x');
  await game.page.waitForFunction(() => window.updriftTest.ended !== null, { timeout: 60000 });
  assert.equal(await game.page.$eval('#ended p', (e) => e.textContent), 'The replay has ended.');
  return (await game.trace()).map(([line]) => line);
}

describe('a recording watched in the page', () => {
  const cases = [
    {
      how: 'chosen as a file after a round',
      open: async (game, file) => {
        await game.page.goto(site.url);
        await game.untilWaitingForKey(0);
        const chooser = await game.page.$('#watch-file');
        await Promise.all([game.page.waitForNavigation(), chooser.uploadFile(file)]);
      },
    },
    {
      how: 'given in the address as #watch=',
      open: async (game, file) => {
        const link = deflateSync(readFileSync(file)).toString('base64url');
        await game.page.goto(`${site.url}#watch=${link}`);
      },
    },
  ];
  for (const { how, open } of cases) {
    it(`plays with the trace updrift-sim had, ${how}, and leaves the player's record alone`, async () => {
      const recorded = simRecording(recordedKeys);
      const dir = mkdtempSync(join(tmpdir(), 'updrift-web-watch-'));
      const game = await site.open();
      try {
        const file = join(dir, 'game.rec');
        writeFileSync(file, recorded.text, 'latin1');
        await open(game, file);
        const pageLines = await watchToTheEnd(game);
        assertSameTrace(pageLines, recorded.trace);
        const stored = await game.page.evaluate(() => window.updriftTest.storedRecords);
        assert.equal(stored, 0, 'a replay stores no record');
        assertNoProblems(game);
      } finally {
        await game.context.close();
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }

  it('refuses a file that is no recording, on the page, and the game plays', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'updrift-web-watch-'));
    const game = await site.open();
    try {
      const file = join(dir, 'not.rec');
      writeFileSync(file, 'updrift-recording 7\n');
      await game.page.goto(site.url);
      await game.untilWaitingForKey(0);
      const chooser = await game.page.$('#watch-file');
      await Promise.all([game.page.waitForNavigation(), chooser.uploadFile(file)]);
      await game.untilWaitingForKey(0);
      const notice = await game.page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
      assert.match(notice, /^This recording cannot be watched: it is a version 7 recording/);
      assert.equal(await game.page.$eval('#watch-controls', (e) => e.hidden), true);
      assertNoProblems(game);
    } finally {
      await game.context.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
