// A round played in the page goes to a score table with "Send to the score
// table": a real updrift-scores on a port of its own, so that the page's
// request is cross-origin, as from any host the page is kept on. The table
// lists the game with the score updrift-sim --verify gives the saved
// recording, and the page tells each answer in plain words. Without a
// table's address the page offers no sending.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { assertNoProblems, fixedTimeMs, servedPage } from './game_checks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const webGameDir = process.env.UPDRIFT_WEB_GAME_DIR || join(root, 'build-web/game');
const sim = process.env.UPDRIFT_SIM || join(root, 'build/updrift-sim');
// The table of the same native build as updrift-sim.
const scoresProgram = process.env.UPDRIFT_SCORES || join(dirname(sim), 'updrift-scores');

const site = servedPage();
let scratch;

before(() => {
  scratch = mkdtempSync(join(tmpdir(), 'updrift-web-submit-'));
});

after(() => {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// updrift-scores on a free port of 127.0.0.1 with a database of its own and
// the page's pictures; its log lines are kept.
async function startTable(options = []) {
  const dir = mkdtempSync(join(scratch, 'table-'));
  const child = spawn(scoresProgram, ['--listen', '127.0.0.1:0', '--database', join(dir, 'scores.db'),
                                      '--pictures', webGameDir, ...options],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const url = await new Promise((found, failed) => {
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const listening = /listening on (127\.0\.0\.1:\d+)\n/.exec(log);
      if (listening) found(`http://${listening[1]}/`);
    });
    child.on('exit', (status) => failed(new Error(`updrift-scores ended (${status}): ${log}`)));
  });
  return {
    url,
    log: () => log,
    close: () => new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.on('exit', done);
      child.kill();
    }),
  };
}

async function downloaded(dir) {
  for (;;) {
    const names = existsSync(dir) ? readdirSync(dir).filter((name) => name.endsWith('.rec')) : [];
    if (names.length === 1) return join(dir, names[0]);
    await new Promise((done) => setTimeout(done, 50));
  }
}

// A round without keys, at the time of day where it ends on the danger line
// with a new best, to the play-again question.
async function playRound(game, name) {
  await game.pressAndWait('a');
  await game.pressAndWait('1');
  await game.pressAndWait('3', 60000);
  const waits = await game.keyWaits();
  await game.page.keyboard.type(name);
  await game.page.keyboard.press('Enter');
  await game.page.waitForFunction(
    (n) => window.updriftTest.trace.at(-1)[0].endsWith('Do you want to play again?') &&
           window.updriftTest.keyWaits > n, {}, waits);
}

// Clicks "Send to the score table", which is disabled at once, and gives
// what the page tells once the answer is in.
async function send(game) {
  const disabled = await game.page.evaluate(() => {
    const button = document.getElementById('send-game');
    button.click();
    return button.disabled;
  });
  assert.equal(disabled, true, 'the button is disabled while the game is sent');
  await game.page.waitForFunction(() => !document.getElementById('send-game').disabled);
  return game.page.$eval('#sent', (e) => e.textContent);
}

describe('a game sent from the page to a score table', () => {
  it('is entered with the score the saved recording verifies to, once per click', async () => {
    const table = await startTable(['--per-minute', '2']);
    const game = await site.open({ fixedTimeMs });
    const downloads = mkdtempSync(join(scratch, 'downloads-'));
    try {
      const session = await game.page.createCDPSession();
      await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await game.page.goto(`${site.url}?scores=${encodeURIComponent(table.url)}`);
      await game.untilWaitingForKey(0);
      await playRound(game, 'Sender');
      assert.equal(await game.page.$eval('#send-game', (e) => e.hidden || e.closest('[hidden]') !== null), false,
                   'sending is offered after the round');
      await game.page.click('#save-game');
      const file = await downloaded(downloads);
      const verified = JSON.parse(execFileSync(sim, ['--verify', file, '--pictures', webGameDir], { encoding: 'utf8' }));
      const rounds = verified.rounds.map((round, i) => ({ ...round, round: i + 1 }))
        .filter((round) => round.end !== 'unfinished');
      assert.equal(rounds.length, 1, 'the round played is finished');
      const told = rounds.map((r) => `round ${r.round}, level ${r.level}, score ${r.score}`).join('; ');

      assert.equal(await send(game), `The score table entered ${told}.`);
      const listed = await (await fetch(`${table.url}api/scores`)).json();
      const id = createHash('sha256').update(readFileSync(file)).digest('hex');
      assert.deepEqual(listed.map((entry) => [entry.game, entry.round, entry.level, entry.score, entry.name]),
                       rounds.map((r) => [id, r.round, r.level, r.score, 'Sender']),
                       'the table lists the saved recording\'s rounds');
      assert.match(table.log(), / OPTIONS \/api\/games 204 /, 'the browser asked the table first, cross-origin');

      assert.equal(await send(game), `The game is already in the table: ${told}.`);
      assert.equal(await send(game),
                   'The score table refused the game: too many submissions from this address; wait a minute.');
      await table.close();
      assert.equal(await send(game), 'The score table could not be reached.');
      assert.equal((await game.trace()).at(-1)[0].endsWith('Do you want to play again?'), true,
                   'the game waits on, untouched');
      // The browser logs each refused or failed request; nothing else may show.
      const expected = [
        `loaded from outside the page's folder: ${table.url}api/games`,
        'console error: Failed to load resource: the server responded with a status of 429 (Too Many Requests)',
        'console error: Failed to load resource: net::ERR_CONNECTION_REFUSED',
      ];
      assertNoProblems({ problems: game.problems.filter((problem) => !expected.includes(problem)) });
    } finally {
      await game.context.close();
      await table.close();
    }
  });

  const unsent = [
    { how: 'without a table\'s address', query: '' },
    { how: 'with an address that is not http or https', query: '?scores=javascript:alert(1)' },
    { how: 'with an address without a host', query: '?scores=https:///api' },
  ];
  for (const { how, query } of unsent) {
    it(`is not offered ${how}`, async () => {
      const game = await site.open();
      try {
        await game.page.goto(site.url + query);
        await game.untilWaitingForKey(0);
        assert.equal(await game.page.$eval('#send-game', (e) => e.hidden), true);
        assertNoProblems(game);
      } finally {
        await game.context.close();
      }
    });
  }
});
