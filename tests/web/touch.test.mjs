// The page on a phone: controls around the screen, never over it, upright
// and on its side; a whole game played with taps, the pads and the device's
// keyboard, as updrift-sim plays it with the same keys; and the desktop page
// without any of it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { KnownDevices } from 'puppeteer-core';
import { assertNoProblems, assertSameTrace, fixedClockSeconds, fixedTimeMs, keyScript, runSim, servedPage } from './game_checks.mjs';

const site = servedPage();

const phone = KnownDevices['Pixel 5'];
const views = (device) => ({
  upright: device.viewport,
  onItsSide: { ...device.viewport, width: device.viewport.height, height: device.viewport.width, isLandscape: true },
});
const { upright, onItsSide } = views(phone);

async function openPhone(options = {}, device = phone) {
  const game = await site.open(options);
  await game.page.emulate(device);
  await game.page.goto(site.url);
  await game.untilAwaiting('any_key');
  return game;
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// Every steer the page's controls send to the game, from now on.
async function followSteers(game) {
  await game.page.evaluate(() => {
    const page = window.Module.updriftPage;
    const steer = page.steer;
    window.updriftTest.steers = [];
    page.steer = (direction) => {
      window.updriftTest.steers.push(direction);
      return steer(direction);
    };
  });
  return () => game.page.evaluate(() => window.updriftTest.steers.slice());
}

// Where the screen and the controls that show lie, and whether the page could
// scroll at all.
function layout(game) {
  return game.page.evaluate(() => {
    const place = (element) => {
      const box = element.getBoundingClientRect();
      return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
    };
    const shown = Array.from(document.querySelectorAll('#touch-controls .pad, #touch-controls .key, #name-field'))
      .filter((element) => element.getClientRects().length > 0);
    const root = document.documentElement;
    return {
      viewport: { width: innerWidth, height: innerHeight },
      devicePixels: devicePixelRatio,
      screen: place(document.getElementById('screen')),
      controls: shown.map((element) => ({ what: element.textContent || element.id, ...place(element) })),
      scrolls: root.scrollWidth > innerWidth || root.scrollHeight > innerHeight,
      touchAction: getComputedStyle(document.body).touchAction,
    };
  });
}

const inside = (box, width, height) => box.left >= 0 && box.top >= 0 && box.right <= width + 0.01 && box.bottom <= height + 0.01;
const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;

// The screen at 4:3 inside the window, each of its columns a whole number of
// the device's pixels; every control shown inside the window, off the
// screen, large enough for a thumb; nothing to scroll or zoom.
function assertLaidOut(seen, wanted) {
  const { width, height } = seen.viewport;
  const screen = seen.screen;
  const screenWidth = screen.right - screen.left;
  assert.ok(inside(screen, width, height), `the screen ${JSON.stringify(screen)} leaves the ${width}x${height} window`);
  assert.ok(Math.abs((screen.bottom - screen.top) * 4 / 3 - screenWidth) < 0.5, 'the screen is not at 4:3');
  const perColumn = (screenWidth * seen.devicePixels) / 320;
  assert.ok(Math.abs(perColumn - Math.round(perColumn)) < 0.01 && perColumn >= 1, `${perColumn} device pixels a column`);
  assert.deepEqual(seen.controls.map((control) => control.what), wanted);
  for (const control of seen.controls) {
    assert.ok(inside(control, width, height), `${control.what} leaves the window`);
    assert.ok(apart(control, screen), `${control.what} lies over the screen`);
    assert.ok(control.right - control.left >= 44 && control.bottom - control.top >= 44, `${control.what} is too small for a thumb`);
  }
  assert.equal(seen.scrolls, false, 'the page scrolls');
  assert.equal(seen.touchAction, 'none');
}

describe('the page on a phone', () => {
  for (const name of ['Pixel 5', 'iPhone 13']) {
    it(`shows the keys the game waits for around the screen, upright and on its side (${name})`, async () => {
      const device = KnownDevices[name];
      const { upright, onItsSide } = views(device);
      const game = await openPhone({}, device);
      try {
        assert.match(await game.page.$eval('meta[name=viewport]', (meta) => meta.content), /user-scalable=no/);
        const cases = [
          { wait: 'any_key', controls: ['Go on'] },
          { wait: 'menu_choice', controls: ['1', '2', '3'], tap: '#screen' },
          { wait: 'difficulty', controls: ['1', '2', '3', '4', '5'], tap: '#offered-keys .key:nth-child(1)' },
          { wait: 'steering', controls: ['◀Left', '▶Right'], tap: '#offered-keys .key:nth-child(3)' },
        ];
        for (const { wait, controls, tap } of cases) {
          if (tap) {
            await game.page.setViewport(upright);
            await game.page.tap(tap);
            await game.untilAwaiting(wait);
          }
          for (const viewport of [upright, onItsSide]) {
            await game.page.setViewport(viewport);
            await game.page.waitForFunction(() => new Promise((done) => requestAnimationFrame(() => done(true))));
            assertLaidOut(await layout(game), controls);
          }
        }
        assertNoProblems(game);
      } finally {
        await game.context.close();
      }
    });
  }

  it('plays a whole game with taps, the pads and its own keyboard, as updrift-sim does with the same keys', async () => {
    const game = await openPhone({ fixedTimeMs });
    const { page } = game;
    try {
      const steers = await followSteers(game);
      await page.tap('#screen');
      await game.untilAwaiting('menu_choice');
      await page.tap('#offered-keys .key:nth-child(1)');
      await game.untilAwaiting('difficulty');
      await page.tap('#offered-keys .key:nth-child(3)');
      await game.untilAwaiting('steering');

      // Two fingers on the right pad: it steers, and repeats, until the last
      // of them lets go. A finger on the left pad meanwhile steers left;
      // when it lets go, the right pad's finger steers again.
      const middle = async (selector) => {
        const box = await (await page.$(selector)).boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
      };
      const untilSteers = (count) => page.waitForFunction((n) => window.updriftTest.steers.length >= n, {}, count);
      const [rightX, rightY] = await middle('#pad-right');
      const first = await page.touchscreen.touchStart(rightX, rightY);
      const second = await page.touchscreen.touchStart(rightX + 20, rightY + 20);
      await untilSteers(2);
      await first.end();
      await untilSteers((await steers()).length + 1);
      const [leftX, leftY] = await middle('#pad-left');
      const left = await page.touchscreen.touchStart(leftX, leftY);
      await page.waitForFunction(() => window.updriftTest.steers.filter((d) => d < 0).length >= 2);
      await left.end();
      await page.waitForFunction(() => window.updriftTest.steers.at(-1) > 0);
      await second.end();
      const held = await steers();
      const turns = held.filter((d, i) => i === 0 || d !== held[i - 1]);
      assert.deepEqual(turns, [1, -1, 1], 'right, left while right is held, right again');
      await pause(100);
      assert.equal((await steers()).length, held.length, 'steering goes on after the pads are let go');

      // A round that ends on the danger line asks for the name; one that does
      // not asks to play again, and the next round, at level 1, is steered
      // right past the columns any block can reach and short of the right
      // edge. Nothing holds the figure up there, so that round ends on the
      // danger line however the steers fall among its frames.
      const typedName = [];
      for (let round = 0; typedName.length === 0 && round < 5; round++) {
        await page.waitForFunction(() => ['typed_name', 'play_again'].includes(window.updriftTest.awaited.at(-1).name),
                                   { timeout: 60000 });
        if (await page.evaluate(() => window.updriftTest.awaited.at(-1).name) === 'play_again') {
          await page.tap('#offered-keys .key:nth-child(1)');
          await game.untilAwaiting('difficulty');
          await page.tap('#offered-keys .key:nth-child(1)');
          await game.untilAwaiting('steering');
          await steerPastTheBlocks(game, steers);
          continue;
        }
        typedName.push(...await typeName(game));
      }
      assert.ok(typedName.length > 0, 'no round asked for a name');
      await game.untilAwaiting('play_again');
      await page.tap('#offered-keys .key:nth-child(2)');
      await page.waitForFunction(() => window.updriftTest.ended !== null);
      assert.equal(await page.evaluate(() => window.updriftTest.ended), 0);

      const pageLines = (await game.trace()).map(([line]) => line);
      const pageRecord = Buffer.from(await page.evaluate(() => Array.from(Module.FS.readFile('/game/dats.qel'))));
      const expected = runSim({ keys: keyScript(pageLines), clock: fixedClockSeconds });
      assertSameTrace(pageLines, expected.trace);
      assert.deepEqual(pageRecord, expected.record, 'the record differs from updrift-sim\'s');
      assert.match(pageRecord.toString('latin1'), /^We Ta\r\n/);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });
});

// The figure starts every round at column 110 and each steer moves it 5
// columns. A block is 30 columns wide and starts at column 190 at most, so
// from column 220 on the figure's feet never meet one; below column 309 it
// is still in the play area. The finger on the right pad lets go once the
// pad has steered the figure between the two.
const startColumn = 110;
const columnsPerSteer = 5;
const firstColumnPastTheBlocks = 190 + 30;
const firstColumnOutside = 309;
const steersPastTheBlocks = Math.ceil((firstColumnPastTheBlocks - startColumn) / columnsPerSteer);
const steersToTheEdge = Math.ceil((firstColumnOutside - startColumn) / columnsPerSteer) - 1;

async function steerPastTheBlocks(game, steers) {
  const { page } = game;
  const before = (await steers()).length;
  const box = await (await page.$('#pad-right')).boundingBox();
  const finger = await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction((n) => window.updriftTest.steers.length >= n, {}, before + steersPastTheBlocks + 2);
  await finger.end();
  await pause(100);
  const sent = (await steers()).slice(before);
  assert.ok(sent.every((direction) => direction > 0), 'the right pad steered left');
  assert.ok(sent.length >= steersPastTheBlocks && sent.length <= steersToTheEdge,
            `${sent.length} steers right, not between ${steersPastTheBlocks} and ${steersToTheEdge}`);
}

// The name through the field that brings up the device's keyboard: keys
// with key events, text that comes without them (a keyboard that inserts
// text, a composed word), Backspace both ways, Enter. Each reaches the game
// once, as the key a keyboard gives; the field itself keeps nothing.
async function typeName(game) {
  const { page } = game;
  assert.equal(await page.evaluate(() => document.activeElement.id), 'name-field');
  for (const viewport of [onItsSide, upright]) {
    await page.setViewport(viewport);
    await page.waitForFunction(() => new Promise((done) => requestAnimationFrame(() => done(true))));
    assertLaidOut(await layout(game), ['Enter', 'Backspace', 'name-field']);
  }
  const readKeys = async () => (await game.trace()).filter(([line]) => line.includes('\tkey\t')).map(([line]) => line.split('\t')[2]);
  const before = (await readKeys()).length;
  // Until the game has read count keys since; then a moment for any more.
  const keysRead = async (count) => {
    await page.waitForFunction((n) => window.updriftTest.trace.filter(([line]) => line.includes('\tkey\t')).length >= n,
                               {}, before + count);
    await pause(100);
    return (await readKeys()).slice(before);
  };
  await page.keyboard.type('Wx');
  await page.keyboard.press('Backspace');
  await page.keyboard.sendCharacter('e T');
  const cdp = await page.createCDPSession();
  await cdp.send('Input.imeSetComposition', { text: 'ap', selectionStart: 2, selectionEnd: 2 });
  assert.deepEqual(await keysRead(6), ['W', 'x', 'chr:8', 'e', ' ', 'T'], 'a word is typed only once it is composed');
  await cdp.send('Input.insertText', { text: 'ap' });
  await page.$eval('#name-field', (field) => {
    field.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', cancelable: true, bubbles: true }));
  });
  await page.keyboard.sendCharacter('\u00e9');  // not a PC key: dropped
  assert.deepEqual((await keysRead(9)).slice(6), ['a', 'p', 'chr:8']);
  assert.equal(await page.$eval('#name-field', (field) => field.value), '');
  await page.keyboard.press('Enter');
  await game.untilAwaiting('play_again');
  const keys = await keysRead(10);
  assert.deepEqual(keys, ['W', 'x', 'chr:8', 'e', ' ', 'T', 'a', 'p', 'chr:8', 'chr:13']);
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'name-field', 'the field keeps the focus after the name');
  await cdp.detach();
  return keys;
}

describe('the page on a desktop', () => {
  it('shows no touch controls, and the screen as before', async () => {
    const game = await site.open();
    try {
      await game.page.setViewport({ width: 1280, height: 800 });
      await game.page.goto(site.url);
      await game.untilAwaiting('any_key');
      const seen = await game.page.evaluate(() => ({
        controls: document.getElementById('touch-controls').getClientRects().length,
        touch: document.documentElement.classList.contains('touch'),
        help: document.getElementById('help').getClientRects().length,
        screenWidth: document.getElementById('screen-box').getBoundingClientRect().width,
        fontPx: parseFloat(getComputedStyle(document.body).fontSize),
      }));
      assert.equal(seen.controls, 0);
      assert.equal(seen.touch, false);
      assert.equal(seen.help, 1);
      assert.ok(Math.abs(seen.screenWidth - Math.min(0.96 * 1280, (800 - 5 * seen.fontPx) * 4 / 3)) < 0.5);
      assertNoProblems(game);
    } finally {
      await game.context.close();
    }
  });
});
