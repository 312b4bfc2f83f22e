// Gamepads in the page, through a Gamepad API the test holds: a whole game
// played with a pad's buttons, D-pad and stick, as updrift-sim plays it with
// the same keys; a pad plugged in during a round steers at once, and one
// pulled out while it steers lets go, and the game goes on.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { assertNoProblems, assertSameTrace, fixedClockSeconds, fixedTimeMs, keyScript, runSim, servedPage } from './game_checks.mjs';

const site = servedPage();

// The standard mapping's buttons the test uses.
const south = 0;
const east = 1;
const start = 9;
const dpadRight = 15;

// navigator.getGamepads gives the test's pads; plugPad and unplugPad tell the
// page as a browser does.
function fakeGamepads() {
  const pads = [null, null, null, null];
  navigator.getGamepads = () => pads.slice();
  const tell = (type, pad) => {
    const event = new Event(type);
    Object.defineProperty(event, 'gamepad', { value: pad });
    window.dispatchEvent(event);
  };
  window.testPads = {
    plug(index) {
      pads[index] = {
        index, id: `Test pad ${index}`, connected: true, mapping: 'standard', timestamp: 0,
        axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
      };
      tell('gamepadconnected', pads[index]);
    },
    unplug(index) {
      const pad = pads[index];
      pads[index] = null;
      pad.connected = false;
      tell('gamepaddisconnected', pad);
    },
    button(index, button, down) {
      pads[index].buttons[button] = { pressed: down, touched: down, value: down ? 1 : 0 };
    },
    stick(index, x) { pads[index].axes[0] = x; },
  };
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));
// A few of the frames on which the page reads the pads.
const frames = (page, count) => page.evaluate((n) => new Promise((done) => {
  const next = (left) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
  next(n);
}), count);

async function openWithPads(options = {}) {
  const game = await site.open(options);
  await game.page.evaluateOnNewDocument(fakeGamepads);
  await game.page.goto(site.url);
  await game.untilAwaiting('any_key');
  await game.page.evaluate(() => {
    const page = window.Module.updriftPage;
    const steer = page.steer;
    window.updriftTest.steers = [];
    page.steer = (direction) => {
      window.updriftTest.steers.push(direction);
      return steer(direction);
    };
  });
  return game;
}

const keysRead = async (game) => (await game.trace()).filter(([line]) => line.includes('\tkey\t')).map(([line]) => line.split('\t')[2]);
const steers = (game) => game.page.evaluate(() => window.updriftTest.steers.slice());

describe('a gamepad in the page', () => {
  it('plays a whole game, as updrift-sim does with the same keys, and may come and go meanwhile', async () => {
    const game = await openWithPads({ fixedTimeMs });
    const { page } = game;
    const pads = (call, ...args) => page.evaluate((name, rest) => window.testPads[name](...rest), call, args);
    // A button held over many frames types once.
    const press = async (index, button, then) => {
      await pads('button', index, button, true);
      await game.untilAwaiting(then);
      await frames(page, 10);
      await pads('button', index, button, false);
      await frames(page, 2);
    };
    try {
      await pads('plug', 0);
      await press(0, start, 'menu_choice');
      await press(0, south, 'difficulty');
      await pause(100);
      assert.equal(await page.evaluate(() => window.updriftTest.awaited.at(-1).name), 'difficulty');
      assert.deepEqual(await keysRead(game), ['chr:13', '1']);
      // South again, held on from the menu, types no level: level 1 comes
      // from a fresh press.
      await press(0, south, 'steering');

      // The D-pad and then the stick, each held until it has repeated.
      const steerWhileHeld = async (hold, letGo, direction) => {
        const before = (await steers(game)).length;
        await hold();
        await page.waitForFunction((n, d) => window.updriftTest.steers.slice(n).filter((s) => s === d).length >= 2,
                                   {}, before, direction);
        await letGo();
        await frames(page, 2);
        const held = await steers(game);
        await pause(100);
        assert.equal((await steers(game)).length, held.length, 'steering goes on after it is let go');
        assert.deepEqual([...new Set(held.slice(before))], [direction]);
      };
      // A second pad, plugged in now, steers at once; pulled out while it
      // steers, it lets go.
      await pads('plug', 1);
      await steerWhileHeld(() => pads('stick', 1, 0.9), () => pads('unplug', 1), 1);
      assert.equal(await page.evaluate(() => window.updriftTest.awaited.at(-1).name), 'steering');
      await steerWhileHeld(() => pads('button', 0, dpadRight, true), () => pads('button', 0, dpadRight, false), 1);
      await steerWhileHeld(() => pads('stick', 0, -0.8), () => pads('stick', 0, 0), -1);
      // Within the dead zone, the stick steers nothing.
      await pads('stick', 0, 0.3);
      await frames(page, 5);
      const resting = (await steers(game)).length;
      await pause(100);
      assert.equal((await steers(game)).length, resting);
      await pads('stick', 0, 0);

      // The round ends either way; the name question takes Enter from south,
      // the play-again question "n" from east.
      await page.waitForFunction(() => ['typed_name', 'play_again'].includes(window.updriftTest.awaited.at(-1).name),
                                 { timeout: 60000 });
      if (await page.evaluate(() => window.updriftTest.awaited.at(-1).name) === 'typed_name') {
        await press(0, south, 'play_again');
      }
      await pads('button', 0, east, true);
      await page.waitForFunction(() => window.updriftTest.ended !== null);
      assert.equal(await page.evaluate(() => window.updriftTest.ended), 0);

      const pageLines = (await game.trace()).map(([line]) => line);
      const pageRecord = Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile('/game/dats.qel'))));
      const expected = runSim({ keys: keyScript(pageLines), clock: fixedClockSeconds });
      assertSameTrace(pageLines, expected.trace);
      assert.deepEqual(pageRecord, expected.record, 'the record differs from updrift-sim\'s');
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });

  // Each button types what the window's pad types for it at each wait.
  const leftShoulder = 4;
  const north = 3;
  const rightShoulder = 5;
  const cases = [
    { wait: 'the title', button: south, keys: [], typed: 'chr:13' },
    { wait: 'the title', button: start, keys: [], typed: 'chr:13' },
    { wait: 'the title', button: leftShoulder, keys: [], typed: null },
    { wait: 'the menu', button: east, keys: ['a'], typed: '2' },
    { wait: 'the menu', button: north, keys: ['a'], typed: null },  // three keys on offer
    { wait: 'the difficulty question', button: rightShoulder, keys: ['a', '1'], typed: '5' },
  ];
  for (const { wait, button, keys, typed } of cases) {
    it(`button ${button} at ${wait} types ${typed ?? 'nothing'}`, async () => {
      const game = await openWithPads();
      try {
        for (const key of keys) await game.pressAndWait(key);
        await game.page.evaluate(() => window.testPads.plug(2));
        await game.page.evaluate((b) => window.testPads.button(2, b, true), button);
        await frames(game.page, 5);
        await pause(100);
        const read = (await keysRead(game)).slice(keys.length);
        assert.deepEqual(read, typed === null ? [] : [typed]);
        assertNoProblems(game);
      } finally {
        await game.context.close();
      }
    });
  }
});
