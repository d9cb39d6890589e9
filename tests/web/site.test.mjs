// The hosted copy (build/web/site/) served from 127.0.0.1 in Chromium: installable, kept by its
// service worker after the first visit, and still fixing files once the server has stopped.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { engines } from './engines.mjs';
import { commandLine, fileOf, foreign, sameBytes, sample, scratchFolder, serve, shownAfter, sitePath, until, whenReady }
  from './harness.mjs';

const ownFiles = ['', 'index.html', 'manifest.webmanifest', 'sw.js', 'icon-192.png', 'icon-512.png'];

let engine;
let folder;

before(async () => {
  folder = scratchFolder();
  engine = await engines.chromium({ profile: true });
});
after(async () => {
  await engine?.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

test('installable, then offline: the service worker keeps the page, which still fixes a file', async () => {
  const server = await serve(sitePath);
  const page = await engine.open(server.url);
  try {
    await whenReady(page);
    // The first visit installs the service worker, which takes the page over.
    await until(page, () => navigator.serviceWorker.controller !== null);
    const cdp = await page.playwright.context().newCDPSession(page.playwright);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);

    await page.playwright.reload();
    await whenReady(page);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true,
      'the service worker controls the page after the first visit');

    await server.close();
    await page.playwright.reload();
    await whenReady(page);
    const expected = commandLine(folder, 'sample.gba', sample());
    const shown = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
    assert.equal(shown.out, expected.out);
    assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes));

    assert.deepEqual(await page.errors(), []);
    const own = (url) => ownFiles.some((name) => url === server.url + name);
    assert.deepEqual(foreign(await page.requests(), own), [], 'requests beyond the site');
    assert.deepEqual(server.requests.filter((url) => !ownFiles.includes(url.slice(1))), [],
      'requests the server had for other files');
  } finally {
    await page.close();
    await server.close();
  }
});
