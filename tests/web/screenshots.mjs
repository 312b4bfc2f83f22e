// The page's screenshots for the README, made in headless Chromium: a phone
// upright and on its side at the title, the menu and in a round (the right
// pad held), and the desktop page at the title.
//   node tests/web/screenshots.mjs OUT_DIR   (the page from UPDRIFT_PAGE_DIR or build-web/page)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { KnownDevices } from 'puppeteer-core';
import { fixedTimeMs, pageDir } from './game_checks.mjs';
import { launchBrowser, openGame, serve } from './harness.mjs';

const out = process.argv[2];
if (!out) throw new Error('usage: node screenshots.mjs OUT_DIR');
mkdirSync(out, { recursive: true });
const phone = KnownDevices['Pixel 5'];
const views = [
  ['upright', phone.viewport],
  ['side', { ...phone.viewport, width: phone.viewport.height, height: phone.viewport.width, isLandscape: true }],
];

const server = await serve(pageDir);
const chromium = await launchBrowser();
try {
  for (const [name, viewport] of views) {
    const game = await openGame(chromium.browser, server.url, { fixedTimeMs });
    const { page } = game;
    await page.emulate({ ...phone, viewport });
    await page.goto(server.url);
    await game.untilAwaiting('any_key');
    const shot = (what) => page.screenshot({ path: join(out, `phone-${name}-${what}.png`) });
    await shot('title');
    await page.tap('#screen');
    await game.untilAwaiting('menu_choice');
    await page.waitForFunction(() => window.updriftTest.keyWaits >= 2);
    await shot('menu');
    await page.tap('#offered-keys .key:nth-child(1)');
    await game.untilAwaiting('difficulty');
    await page.tap('#offered-keys .key:nth-child(3)');
    await game.untilAwaiting('steering');
    const box = await (await page.$('#pad-right')).boundingBox();
    const finger = await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
    await new Promise((done) => setTimeout(done, 300));
    await shot('round');
    await finger.end();
    await game.context.close();
  }
  const game = await openGame(chromium.browser, server.url, { fixedTimeMs });
  await game.page.setViewport({ width: 1280, height: 800 });
  await game.page.goto(server.url);
  await game.untilAwaiting('any_key');
  await game.page.screenshot({ path: join(out, 'desktop-page.png') });
  await game.context.close();
} finally {
  await chromium.close();
  await server.close();
}
