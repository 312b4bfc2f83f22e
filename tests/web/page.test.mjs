// The web page in headless Chromium, against updrift-sim: the same screens,
// the same game, a record that lasts, and no errors on the way.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertNoProblems, assertSameTrace, fixedClockSeconds, fixedTimeMs, keyScript, runSim, servedPage } from './game_checks.mjs';

const site = servedPage();

async function assertSameScreen(game, png) {
  const shown = await game.canvasPixels();
  const expected = await game.pngPixels(png);
  assert.equal(`${shown.width}x${shown.height}`, `${expected.width}x${expected.height}`);
  let differing = 0;
  let first = -1;
  for (let i = 0; i < shown.rgba.length; i += 4) {
    for (let c = 0; c < 4; c++) {
      if (shown.rgba[i + c] !== expected.rgba[i + c]) {
        if (first < 0) first = i / 4;
        differing += 1;
        break;
      }
    }
  }
  const where = first < 0 ? '' : ` (the first at x ${first % 320}, y ${Math.floor(first / 320)})`;
  assert.equal(differing, 0, `${differing} pixels differ from updrift-sim's screen${where}`);
}

async function openTitle(options = {}) {
  const game = await site.open(options);
  await game.page.goto(site.url);
  await game.untilWaitingForKey(0);
  return game;
}

describe('the page shows the screens updrift-sim shows', () => {
  const cases = [
    { screen: 'the title', keys: [] },
    { screen: 'the menu', keys: ['a'] },
    { screen: 'the high-score screen', keys: ['a', '2'] },
    { screen: 'the difficulty question', keys: ['a', '1'] },
  ];
  for (const { screen, keys } of cases) {
    it(screen, async () => {
      const game = await openTitle();
      try {
        for (const key of keys) await game.pressAndWait(key);
        const expected = runSim({ keys: keys.map((key, i) => `${i * 100} ${key}\n`).join('') });
        await assertSameScreen(game, expected.png);
        assertNoProblems(game);
      } finally {
        await game.context.close();
      }
    });
  }
});

describe('a round played in the page', () => {
  let game;

  before(async () => {
    game = await openTitle({ fixedTimeMs });
  });
  after(async () => {
    await game?.context.close();
  });

  it('is the round updrift-sim plays with the same keys', async () => {
    await game.pressAndWait('a');
    await game.pressAndWait('1');
    const waitsBeforeRound = await game.keyWaits();
    await game.page.keyboard.press('3');
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft']) {
      await new Promise((done) => setTimeout(done, 250));
      await game.page.keyboard.press(key);
    }
    await game.untilWaitingForKey(waitsBeforeRound, 60000);
    const lines = () => game.trace().then((t) => t.map(([line]) => line));
    if ((await lines()).some((line) => line.includes('\tYour Name'))) {
      const waits = await game.keyWaits();
      await game.page.keyboard.type('Web Tester');
      await game.page.keyboard.press('Enter');
      await game.page.waitForFunction(
        (n) => window.updriftTest.trace.at(-1)[0].endsWith('Do you want to play again?') &&
               window.updriftTest.keyWaits > n, {}, waits);
    }
    await game.page.keyboard.press('n');
    await game.page.waitForFunction(() => window.updriftTest.ended !== null);
    assert.equal(await game.page.evaluate(() => window.updriftTest.ended), 0);
    assert.equal(await game.page.$eval('#ended', (e) => e.hidden), false, 'the page says the game has ended');

    const pageLines = await lines();
    const pageRecord = Buffer.from(await game.page.evaluate(() => Array.from(Module.FS.readFile('/game/dats.qel'))));
    const expected = runSim({ keys: keyScript(pageLines), clock: fixedClockSeconds });
    assertSameTrace(pageLines, expected.trace);
    assert.deepEqual(pageRecord, expected.record, 'the record differs from updrift-sim\'s');

    // The end offers a new start.
    await Promise.all([game.page.waitForNavigation(), game.page.click('#restart')]);
    await game.untilWaitingForKey(0);
    assertNoProblems(game);
  });
});

describe('the record', () => {
  it('is kept across a reload, and the high-score screen shows it', async () => {
    const game = await openTitle({ fixedTimeMs });
    try {
      // At this time of day a round without keys ends on the danger line.
      await game.pressAndWait('a');
      await game.pressAndWait('1');
      await game.pressAndWait('3', 60000);
      const stored = await game.page.evaluate(() => window.updriftTest.storedRecords);
      await game.page.keyboard.type('Keeper');
      await game.page.keyboard.press('Enter');
      await game.page.waitForFunction((n) => window.updriftTest.storedRecords > n, {}, stored);
      const record = Buffer.from(await game.page.evaluate(() => Array.from(Module.FS.readFile('/game/dats.qel'))));
      assert.match(record.toString('latin1'), /^Keeper\r\n/);

      await game.page.reload();
      await game.untilWaitingForKey(0);
      await game.pressAndWait('a');
      await game.pressAndWait('2');
      const expected = runSim({ keys: '0 a\n100 2\n', record });
      await assertSameScreen(game, expected.png);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });
});

describe('the page around the game', () => {
  it('has the keys on the screen from the start, and keeps those the game takes from scrolling the page', async () => {
    const game = await openTitle();
    try {
      assert.equal(await game.page.evaluate(() => document.activeElement.id), 'screen');
      await game.page.evaluate(() => { document.body.style.height = '4000px'; });
      for (const key of ['ArrowDown', 'PageDown', 'Space', 'End', 'ArrowRight']) {
        await game.page.keyboard.press(key);
      }
      await game.page.waitForFunction(() => window.updriftTest.trace.some(([line]) => line.includes('\tload\tmain.efx')));
      assert.equal(await game.page.evaluate(() => window.scrollY), 0);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });

  it('fills the screen with Alt+Enter or the button, and the game never sees Alt+Enter', async () => {
    const game = await openTitle();
    try {
      const fullscreen = () => game.page.evaluate(() => document.fullscreenElement?.id ?? null);
      const altEnter = async () => {
        await game.page.keyboard.down('Alt');
        await game.page.keyboard.press('Enter');
        await game.page.keyboard.up('Alt');
      };
      await altEnter();
      await game.page.waitForFunction(() => document.fullscreenElement !== null);
      assert.equal(await fullscreen(), 'screen-box');
      await altEnter();
      await game.page.waitForFunction(() => document.fullscreenElement === null);
      await game.page.click('#fullscreen');
      await game.page.waitForFunction(() => document.fullscreenElement !== null);
      assert.equal(await game.page.evaluate(() => document.activeElement.id), 'screen', 'the screen keeps the keys');
      const keys = (await game.trace()).filter(([line]) => line.includes('\tkey\t'));
      assert.deepEqual(keys, []);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });

  it('says when the browser cannot keep the record, and the game still runs', async () => {
    const game = await site.open();
    try {
      await game.page.evaluateOnNewDocument(() => {
        IDBFactory.prototype.open = () => { throw new DOMException('no store here', 'SecurityError'); };
      });
      await game.page.goto(site.url);
      await game.untilWaitingForKey(0);
      await game.pressAndWait('a');
      const notice = await game.page.$eval('#notice', (e) => (e.hidden ? '' : e.textContent));
      assert.match(notice, /^The record cannot be kept in this browser: SecurityError/);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });

  // The typewriter's click: 425 Hz at the timer chip's pitch, one clock tick
  // of 33 timer steps, then a pause of 0.8 tick (27 steps) before the next.
  // Lengths hold to the sample. A click comes 60 steps after the last, give
  // or take the audio clock's slow following, or later where the page woke
  // late for it; never sooner, except where the audio clock was set afresh
  // after the audio device fell more than 30 ms behind (a starved audio
  // thread on a busy machine), which the page reports.
  it("plays the typewriter's clicks on the audio clock at the PC's pitch and times", async () => {
    const game = await openTitle();
    try {
      await game.pressAndWait('a');
      await game.pressAndWait('1');
      const { tones, clockSetAt } = await game.page.evaluate(() => window.updriftTest);
      const timerStepMs = (1000 * 2048) / 1193180;
      assert.ok(tones.length > 20, `${tones.length} clicks`);
      const offsMs = [];
      tones.forEach((tone, i) => {
        assert.ok(Math.abs(tone.freqHz - 1193180 / 2807) < 1e-9, `click ${i} at ${tone.freqHz} Hz`);
        const lengthMs = (tone.stop - tone.start) * 1000;
        assert.ok(Math.abs(lengthMs - 33 * timerStepMs) < 0.05, `click ${i} lasts ${lengthMs} ms`);
        if (i === 0 || clockSetAt.includes(i)) return;
        const offMs = (tone.start - tones[i - 1].start) * 1000 - 60 * timerStepMs;
        assert.ok(offMs >= -0.11, `click ${i} comes ${-offMs} ms early`);
        offsMs.push(offMs);
      });
      assert.ok(clockSetAt.length <= tones.length / 4, `the audio clock was set afresh ${clockSetAt.length} times`);
      const medianOffMs = offsMs.sort((a, b) => a - b)[Math.floor(offsMs.length / 2)];
      assert.ok(Math.abs(medianOffMs) <= 0.11, `the clicks come ${medianOffMs} ms off their times`);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });
});
