// The page where WebAssembly is off, as Safari's Lockdown Mode, a hardened Firefox or a
// browser's policy has it (Chromium: the global removed before the page's scripts run; Firefox:
// `javascript.options.wasm` false; WebKit: JavaScriptCore's option `useWasm` off): it fixes with
// the core built as JavaScript, the command line's lines and bytes, the page opened from a file
// and its hosted copy served, under their Content-Security-Policy; and so it does in Chromium
// where WebAssembly is there but refuses to compile. Where the core built as JavaScript can't
// start either (its memory refused), the page says so, and again when a file is picked or dropped.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';

import { engines, enginesToTest } from './engines.mjs';
import {
  commandLine, fileOf, foreign, image, MiB, pagePath, sameBytes, sample, scratchFolder, serve, shownAfter, sitePath,
  until, whenReady,
} from './harness.mjs';

const english = JSON.parse(fs.readFileSync(new URL('../../web/lang/en.json', import.meta.url), 'utf8'));

// An image with a run (the README's sample, and one of 4 MiB read in pieces) and one already fixed.
const cases = [
  ['sample.gba', sample()],
  ['café.gba', image(4 * MiB - 600, 600)],
  ['already fixed.gba', image(4096, 0)],
];

// Run in the page before its scripts: no memory of 16 MiB can be had, as on a device short of it,
// so the core built as JavaScript can't start.
function refuseLargeMemory() {
  const { ArrayBuffer: Made } = globalThis;
  globalThis.ArrayBuffer = new Proxy(Made, {
    construct(target, args, newTarget) {
      if (args[0] >= 16 * 1024 * 1024) throw new RangeError('Array buffer allocation failed');
      return Reflect.construct(target, args, newTarget);
    },
  });
}

// Picks each case in turn: the command line's lines, and its bytes in the download exactly when it
// changed any.
async function fixesEach(page, folder, label) {
  for (const [name, bytes] of cases) {
    const expected = commandLine(folder, name, bytes);
    const shown = await shownAfter(page, () => page.pick(fileOf(folder, name, bytes)));
    assert.equal(shown.out, expected.out, `${label}: ${name}`);
    const changed = !sameBytes(expected.bytes, bytes);
    assert.equal(shown.download, changed, `${label}: ${name}: a download is offered exactly when bytes were cleared`);
    if (changed) {
      const saved = await page.download('#download');
      assert.equal(saved.name, name);
      assert.ok(sameBytes(saved.bytes, expected.bytes), `${label}: ${name}: the downloaded bytes`);
    }
  }
}

// Run in the page before its scripts: WebAssembly there, but every module refused, as a policy
// may have it; each refusal counted in window.quorvelTestRefused.
function refuseWebAssembly() {
  window.quorvelTestRefused = 0;
  const refuse = () => {
    window.quorvelTestRefused += 1;
    return Promise.reject(new WebAssembly.CompileError('WebAssembly is refused here'));
  };
  for (const name of ['compile', 'instantiate', 'compileStreaming', 'instantiateStreaming']) WebAssembly[name] = refuse;
}

if (enginesToTest().includes('chromium')) {
  test('chromium where WebAssembly refuses to compile: the page fixes with the core as JavaScript', async () => {
    const engine = await engines.chromium();
    const folder = scratchFolder();
    const page = await engine.open(pathToFileURL(pagePath).href, { beforeScripts: refuseWebAssembly });
    try {
      await whenReady(page);
      assert.ok(await page.evaluate(() => window.quorvelTestRefused) > 0, 'WebAssembly was tried and refused');
      await fixesEach(page, folder, 'refused');
      assert.deepEqual(await page.errors(), [], 'page errors');
    } finally {
      await page.close();
      await engine.close();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
}

for (const engineName of enginesToTest()) {
  describe(`${engineName} without WebAssembly`, () => {
    let engine;
    let folder;
    let server;

    before(async () => {
      folder = scratchFolder();
      engine = await engines[engineName]({ webAssembly: false });
      server = await serve(sitePath);
    });
    after(async () => {
      await engine?.close();
      await server?.close();
      fs.rmSync(folder, { recursive: true, force: true });
    });

    // Opens the page; checks that WebAssembly is off there, and when done that the page met no
    // error and asked for nothing beyond itself.
    async function opened(url, work, options) {
      const page = await engine.open(url, options);
      try {
        assert.equal(await page.evaluate(() => typeof WebAssembly), 'undefined', 'WebAssembly is off');
        await work(page);
        assert.deepEqual(await page.errors(), [], 'page errors');
        assert.deepEqual(foreign(await page.requests(), (u) => u.startsWith(server.url) || u === url), [],
          'requests beyond the page');
      } finally {
        await page.close();
      }
    }

    test('the page fixes anyway: the lines and the bytes the command line gives', async () => {
      for (const url of [pathToFileURL(pagePath).href, `${server.url}index.html`]) {
        await opened(url, async (page) => {
          await whenReady(page);
          await fixesEach(page, folder, url);
        });
      }
    });

    test('where neither core can start, the page says so, and again when a file is picked or dropped', async (t) => {
      if (engineName === 'webkit') return t.skip('WebKit is driven by WebDriver classic, which runs no script before the page\'s');
      await opened(pathToFileURL(pagePath).href, async (page) => {
        await until(page, () => document.body.dataset.state === 'failed');
        const message = () => document.getElementById('message').textContent;
        assert.equal(await page.evaluate(message), english.fixerNotStarted);
        assert.equal(await page.evaluate(() => document.getElementById('in-place').hidden), true, 'no button to fix in place');
        const drop = () => page.evaluate((bytes) => {
          const data = new DataTransfer();
          data.items.add(new File([new Uint8Array(bytes)], 'sample.gba'));
          document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
        }, [...sample()]);
        for (const give of [() => page.pick(fileOf(folder, 'sample.gba', sample())), drop]) {
          await page.evaluate(() => { document.getElementById('message').textContent = ''; });
          const shown = await shownAfter(page, give);
          assert.deepEqual([shown.message, shown.out, shown.download], [english.fixerNotStarted, '', false]);
        }
      }, { beforeScripts: refuseLargeMemory });
    });
  });
}
