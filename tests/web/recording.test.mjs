// The page records every game: a round played in the page, saved with
// "Save this game", plays again in updrift-sim --replay as it was played.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { assertNoProblems, assertSameTrace, fixedTimeMs, pageDir } from './game_checks.mjs';
import { launchBrowser, openGame, serve } from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webGameDir = process.env.UPDRIFT_WEB_GAME_DIR || join(root, 'build-web/game');
const sim = process.env.UPDRIFT_SIM || join(root, 'build/updrift-sim');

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
    const game = await openGame(chromium.browser, server.url, { fixedTimeMs });
    const downloads = mkdtempSync(join(tmpdir(), 'updrift-web-downloads-'));
    try {
      const session = await game.page.createCDPSession();
      await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await game.page.goto(server.url);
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
