// The web page in Chromium, Firefox and WebKit, compared with the command-line program on the
// same bytes: the lines, whether a download is offered and the downloaded bytes, with no page
// error and no request beyond the page; its failures, its accessibility and its keyboard use.
// QUORVEL_ENGINES picks engines; QUORVEL_SCREENSHOT, when set, is where Chromium saves the
// page after fixing the README's sample (doc/web-page.png is the README's).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { engines, enginesToTest } from './engines.mjs';
import {
  commandLine, fileOf, foreign, image, MiB, pagePath, sameBytes, sample, scratchFolder, serve, shownAfter, whenReady,
} from './harness.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const fileUrl = pathToFileURL(pagePath).href;

const cases = [
  ['empty.gba', image(0, 0)],
  ['no trailing FF.gba', image(4096, 0)],
  ['one.gba', image(99, 1)],
  ['ポケット モンスター.gba', image(1000, 257)],
  ['café.gba', image(4 * MiB - 600, 600)],
  ['all FF.gba', image(0, 16 * MiB)],
  ['exactly 16 MiB.gba', image(16 * MiB, 0)],
  ['too large.gba', image(16 * MiB - 10, 11)],
];

// Drops files (name and bytes) or text on the page, as a person dragging them would.
function drop(page, files, text) {
  return page.evaluate(([files, text]) => {
    const data = new DataTransfer();
    for (const [name, bytes] of files) data.items.add(new File([new Uint8Array(bytes)], name));
    if (text) data.setData('text/plain', text);
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [files.map(([name, bytes]) => [name, [...bytes]]), text]);
}

// Runs scenarios on handles made in the page that behave as a file's handle would, each made to
// fail at one step; resolves with what the page showed for each.
function fakeHandles(page, scenarios) {
  return page.evaluate(async (scenarios) => {
    function handle(name, bytes, fault) {
      const written = [];
      return {
        written,
        kind: 'file',
        name,
        queryPermission: async () => (fault === 'permission refused' ? 'prompt' : 'granted'),
        requestPermission: async () => 'denied',
        async getFile() {
          if (fault === 'read fails') {
            return { name, size: bytes.length,
              stream: () => new ReadableStream({ pull(controller) { controller.error(new Error('read failed')); } }) };
          }
          return new File([new Uint8Array(bytes)], name);
        },
        async createWritable() {
          return {
            async write(operation) {
              if (fault === 'write fails') throw new Error('write failed');
              written.push([operation.position, [...operation.data]]);
            },
            async close() {},
            async abort() {},
          };
        },
      };
    }
    const shown = () => ({
      out: document.getElementById('output').textContent,
      announcement: document.getElementById('announcement').textContent,
      download: !document.getElementById('download').hidden,
    });
    const results = [];
    for (const { names, bytes, fault } of scenarios) {
      // Several names: picked one after the other without waiting; each run's lines are taken
      // as it ends.
      const ends = [];
      const observer = new MutationObserver(() => {
        if (document.body.dataset.state === 'done') ends.push(shown());
      });
      observer.observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
      const handles = names.map((name) => handle(name, bytes, fault));
      const statuses = await Promise.all(handles.map((h) => window.quorvel.fixHandle(h)));
      await new Promise((resolve) => setTimeout(resolve));
      observer.disconnect();
      results.push({ statuses, ends, written: handles.map((h) => h.written) });
    }
    return results;
  }, scenarios);
}

// axe-core's violations in the page as it is now.
async function axeViolations(page) {
  return page.evaluate(async (source) => {
    if (!window.axe) {
      const script = document.createElement('script');
      script.textContent = source;
      document.head.append(script);
    }
    const { violations } = await window.axe.run(document);
    return violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(', ')})`);
  }, axeSource);
}

for (const engineName of enginesToTest()) {
  describe(engineName, () => {
    let engine;
    let folder;
    let server;
    const served = () => `${server.url}quorvel.html`;

    before(async () => {
      folder = scratchFolder();
      engine = await engines[engineName]();
      server = await serve(path.dirname(pagePath));
    });
    after(async () => {
      await engine?.close();
      await server?.close();
      fs.rmSync(folder, { recursive: true, force: true });
    });

    // Opens the page; checks when done that it met no error and asked for nothing beyond itself.
    async function opened(url, work) {
      const page = await engine.open(url);
      try {
        await whenReady(page);
        await work(page);
        assert.deepEqual(await page.errors(), [], 'page errors');
        assert.deepEqual(foreign(await page.requests(), (u) => u === url), [], 'requests beyond the page');
      } finally {
        await page.close();
      }
    }

    test('a picked file gives the lines and the bytes the command line gives', async () => {
      await opened(fileUrl, async (page) => {
        for (const [name, bytes] of cases) {
          const expected = commandLine(folder, name, bytes);
          const file = fileOf(folder, name, bytes);
          const shown = await shownAfter(page, () => page.pick(file));
          assert.equal(shown.out, expected.out, name);
          const changed = !sameBytes(expected.bytes, bytes);
          assert.equal(shown.download, changed, `${name}: a download is offered exactly when bytes were cleared`);
          if (changed) {
            assert.equal(shown.name, name);
            // A real address, so that a middle-click, "Save link as" or a copied link gives the image.
            assert.match(shown.href, /^blob:/, name);
            const saved = await page.download('#download');
            assert.equal(saved.name, name);
            assert.ok(sameBytes(saved.bytes, expected.bytes), `${name}: the downloaded bytes`);
          }
          assert.ok(sameBytes(fs.readFileSync(file), bytes), `${name}: the picked file is not written`);
        }
        if (engineName === 'chromium' && process.env.QUORVEL_SCREENSHOT) {
          await page.playwright.setViewportSize({ width: 360, height: 640 });
          await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
          await page.playwright.screenshot({ path: path.resolve(process.env.QUORVEL_SCREENSHOT), fullPage: true });
        }
      });
    });

    test('a dropped file is fixed; several dropped files fix the first; a drop that is no file says so', async () => {
      await opened(fileUrl, async (page) => {
        const first = image(300, 20);
        const expected = commandLine(folder, 'first.gba', first);
        const one = await shownAfter(page, () => drop(page, [['first.gba', first]]));
        assert.equal(one.out, expected.out);
        assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes));

        const several = await shownAfter(page, () => drop(page, [['first.gba', first], ['second.gba', image(10, 3)]]));
        assert.equal(several.out, expected.out);
        assert.match(several.message, /only the first, first\.gba, is fixed/);

        const text = await shownAfter(page, () => drop(page, [], 'some text'));
        assert.equal(text.out, '');
        assert.match(text.message, /not a file/);
        assert.equal(text.download, false);
      });
    });

    test('fixing in place writes only the cleared run of a file in the private file system', async (t) => {
      await opened(served(), async (page) => {
        const writable = await page.evaluate(() => typeof FileSystemFileHandle !== 'undefined' &&
          'createWritable' in FileSystemFileHandle.prototype && 'getDirectory' in navigator.storage);
        if (!writable) {
          t.skip(`${engine.name} ${engine.version} gives a page no writable file of its private file system`);
          return;
        }
        for (const [name, bytes] of [['in place.gba', image(5000, 700)], ['clean.gba', image(100, 0)], ['empty.gba', image(0, 0)]]) {
          const expected = commandLine(folder, name, bytes);
          const result = await page.evaluate(async ([name, bytes]) => {
            const root = await navigator.storage.getDirectory();
            const handle = await root.getFileHandle(name, { create: true });
            const writable = await handle.createWritable();
            await writable.write(new Uint8Array(bytes));
            await writable.close();
            const status = await window.quorvel.fixHandle(handle);
            const file = await handle.getFile();
            return {
              status,
              out: document.getElementById('output').textContent,
              download: !document.getElementById('download').hidden,
              bytes: [...new Uint8Array(await file.arrayBuffer())],
            };
          }, [name, [...bytes]]);
          assert.equal(result.out, expected.out, name);
          assert.equal(result.status, expected.status, name);
          assert.ok(sameBytes(result.bytes, expected.bytes), name);
          assert.equal(result.download, false, `${name}: nothing to download when the file itself is fixed`);
        }
      });
    });

    test('each failure in place has its line, and files picked quickly are fixed one after the other', async () => {
      await opened(fileUrl, async (page) => {
        const bytes = [...image(10, 3)];
        const [refused, unreadable, unwritable, quick] = await fakeHandles(page, [
          { names: ['x.gba'], bytes, fault: 'permission refused' },
          { names: ['x.gba'], bytes, fault: 'read fails' },
          { names: ['x.gba'], bytes, fault: 'write fails' },
          { names: ['a.gba', 'b.gba'], bytes },
        ]);
        const openedLine = (name) => `Opened ${name} for fixing...\n`;
        const fixedLines = (name) => `${openedLine(name)}Opened ROM size = 13, 0MBIT\n.\nRemoved 3 FFs from ROM\n`;
        for (const [result, out, last] of [
          [refused, 'cant open file x.gba\n', 'cant open file x.gba'],
          [unreadable, `${openedLine('x.gba')}cant read file x.gba\n`, 'cant read file x.gba'],
          [unwritable, `${openedLine('x.gba')}Opened ROM size = 13, 0MBIT\n.\ncant write file x.gba\n`, 'cant write file x.gba'],
        ]) {
          assert.deepEqual(result.statuses, [1]);
          assert.deepEqual(result.ends, [{ out, announcement: last, download: false }]);
        }
        assert.deepEqual(refused.written, [[]]);
        assert.deepEqual(unreadable.written, [[]]);
        assert.deepEqual(quick.statuses, [0, 0]);
        assert.deepEqual(quick.ends.map((end) => end.out), [fixedLines('a.gba'), fixedLines('b.gba')]);
        assert.deepEqual(quick.written, [[[10, [0, 0, 0]]], [[10, [0, 0, 0]]]]);
      });
    });

    test('if the program stops in the middle of a run, the page says so', async () => {
      await opened(fileUrl, async (page) => {
        // Showing a line fails, so the program stops.
        await page.evaluate(() => {
          Object.defineProperty(document.getElementById('output'), 'textContent', {
            configurable: true,
            get: () => '',
            set: (text) => { if (text !== '') throw new Error('the page cannot show a line'); },
          });
        });
        const shown = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
        assert.match(shown.message, /stopped before it finished/);
        assert.match(shown.announcement, /stopped before it finished/);
        assert.equal(shown.download, false);
        await page.evaluate(() => { delete document.getElementById('output').textContent; });
        const again = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
        assert.match(again.message, /Reload the page/);
      });
    });

    test('accessible: no axe violation, the outcome announced once, the dots not read aloud', async () => {
      await opened(fileUrl, async (page) => {
        assert.deepEqual(await axeViolations(page), [], 'ready');
        await page.evaluate(() => {
          window.quorvelTestAnnounced = [];
          const region = document.getElementById('announcement');
          new MutationObserver(() => {
            if (region.textContent !== '') window.quorvelTestAnnounced.push(region.textContent);
          }).observe(region, { childList: true, characterData: true, subtree: true });
        });
        for (const [name, bytes, said] of [
          ['sample.gba', sample(), 'Removed 600 FFs from ROM. The link to download the fixed sample.gba follows the lines.'],
          ['clean.gba', image(100, 0), 'Nothing changed, file is ok'],
          ['all FF.gba', image(0, 16 * MiB), 'Removed 16777216 FFs from ROM. The link to download the fixed all FF.gba follows the lines.'],
        ]) {
          await page.evaluate(() => { window.quorvelTestAnnounced = []; });
          await shownAfter(page, () => page.pick(fileOf(folder, name, bytes)));
          assert.deepEqual(await page.evaluate(() => window.quorvelTestAnnounced), [said], name);
          assert.deepEqual(await axeViolations(page), [], `after fixing ${name}`);
        }
        const live = await page.evaluate(() => {
          const region = document.getElementById('announcement');
          const output = document.getElementById('output');
          return {
            polite: region.getAttribute('role') === 'status' && region.getAttribute('aria-live') !== 'assertive',
            outputLive: output.closest('[aria-live], [role="status"], [role="log"], [role="alert"]') !== null,
          };
        });
        assert.deepEqual(live, { polite: true, outputLive: false });
      });
    });

    test('usable with the keyboard alone: Tab to the file input, Enter, then Tab to the download link', async (t) => {
      await opened(fileUrl, async (page) => {
        // Waiting for the chooser before any key is pressed: the driver intercepts it only then.
        const chooser = { chromium: () => page.playwright.waitForEvent('filechooser'),
          firefox: () => page.puppeteer.waitForFileChooser() }[engineName]?.();
        const focused = () => page.evaluate(() => document.activeElement?.id ?? '');
        await page.press('Tab');
        assert.equal(await focused(), 'file');
        const file = fileOf(folder, 'sample.gba', sample());
        const expected = commandLine(folder, 'sample.gba', sample());
        const shown = await shownAfter(page, async () => {
          if (engineName === 'chromium') {
            await page.press('Enter');
            await (await chooser).setFiles(file);
          } else if (engineName === 'firefox') {
            await page.press('Enter');
            await (await chooser).accept([file]);
          } else {
            t.diagnostic('WebKit: WebDriver cannot answer the file chooser that Enter opens, so the focused input is given the file');
            await page.pick(file);
          }
        });
        assert.equal(shown.out, expected.out);
        await page.press('Tab');
        assert.equal(await focused(), 'download');
        const saved = await page.download('#download', () => page.press('Enter'));
        assert.ok(sameBytes(saved.bytes, expected.bytes));
      });
    });
  });
}
