// The web page in Chromium, Firefox and WebKit, compared with the command-line program on the
// same bytes: the lines, whether a download is offered and the downloaded bytes, with no page
// error and no request beyond the page; its failures, its accessibility and its keyboard use.
// QUORVEL_ENGINES picks engines; QUORVEL_SCREENSHOTS, when set, is the folder where Chromium saves
// the page at 360 pixels wide after fixing the README's sample (web-page.png) and a folder
// (web-page-collection.png): doc/ holds those of the README and of the page's guide.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { spawnSync } from 'node:child_process';

import { engines, enginesToTest } from './engines.mjs';
import {
  axeViolations, collectionAfter, commandLine, dropTree, fileOf, foreign, image, MiB, pagePath,
  sameBytes, sample, scratchFolder, serve, shownAfter, until, unzipped, whenReady,
} from './harness.mjs';

// The page's English, for what it says of each run.
const english = JSON.parse(fs.readFileSync(new URL('../../web/lang/en.json', import.meta.url), 'utf8'));
const englishNumber = (number) => new Intl.NumberFormat('en').format(number);
// What the page says a run on the command line came to.
function meaningOf(out) {
  const last = out.trim().split('\n').pop();
  const removed = /^Removed (\d+) FFs/.exec(last)?.[1];
  if (removed) return english.outcomeRemoved[removed === '1' ? 'one' : 'other'].replace('{count}', englishNumber(Number(removed)));
  if (last.startsWith('Nothing changed')) return english.outcomeNothingChanged;
  if (last.startsWith('ROM larger')) return english.outcomeTooLarge.other.replace('{count}', englishNumber(16 * MiB));
  if (last.startsWith('cant open')) return english.outcomeCantOpen;
  if (last.startsWith('cant write')) return english.outcomeCantWrite;
  return english.outcomeCantRead;
}
const followedByItsLink = (out, name) => `${meaningOf(out)} ${english.downloadFollows.replace('{name}', name)}`;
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
            return { name, size: bytes.length, slice: () => ({ arrayBuffer: () => Promise.reject(new Error('read failed')) }) };
          }
          // As a real handle's, unchanged until it is written.
          return new File([new Uint8Array(bytes)], name, { lastModified: 1 });
        },
        async createWritable() {
          return {
            async write(operation) {
              if (fault === 'write fails') throw new Error('write failed');
              written.push([operation.position, [...new Uint8Array(await new Blob([operation.data]).arrayBuffer())]]);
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

// From now on, every text the screen reader is told goes into window.quorvelTestAnnounced.
function recordAnnouncements(page) {
  return page.evaluate(() => {
    window.quorvelTestAnnounced = [];
    const region = document.getElementById('announcement');
    new MutationObserver(() => {
      if (region.textContent !== '') window.quorvelTestAnnounced.push(region.textContent);
    }).observe(region, { childList: true, characterData: true, subtree: true });
  });
}

// From now on, the bytes the page reads of each File, by the File's name, go into
// window.quorvelTestReads: a slice counts as its File, and reading one counts its size.
function countReads(page) {
  return page.evaluate(() => {
    if (!window.quorvelTestReads) {
      const fileOf = new WeakMap();
      const nameOf = (blob) => fileOf.get(blob) ?? (blob instanceof File ? blob.name : '(another Blob)');
      const { slice } = Blob.prototype;
      Blob.prototype.slice = function sliceCounted(...args) {
        const piece = slice.apply(this, args);
        fileOf.set(piece, nameOf(this));
        return piece;
      };
      for (const method of ['arrayBuffer', 'stream', 'text', 'bytes']) {
        const read = Blob.prototype[method];
        if (!read) continue;
        Blob.prototype[method] = function readCounted(...args) {
          const name = nameOf(this);
          window.quorvelTestReads[name] = (window.quorvelTestReads[name] ?? 0) + this.size;
          return read.apply(this, args);
        };
      }
    }
    window.quorvelTestReads = {};
  });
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

    // Skips the test where the engine gives a page no writable file of its private file system.
    async function withoutPrivateFiles(page, t) {
      const writable = await page.evaluate(() => typeof FileSystemFileHandle !== 'undefined' &&
        'createWritable' in FileSystemFileHandle.prototype && 'getDirectory' in navigator.storage);
      if (!writable) t.skip(`${engine.name} ${engine.version} gives a page no writable file of its private file system`);
      return !writable;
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
        if (engineName === 'chromium' && process.env.QUORVEL_SCREENSHOTS) {
          await page.playwright.setViewportSize({ width: 360, height: 640 });
          await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
          await page.playwright.screenshot({ path: path.resolve(process.env.QUORVEL_SCREENSHOTS, 'web-page.png'), fullPage: true });
        }
      });
    });

    // Changes made to a file once it was fixed, as another program or its owner might make them.
    const changes = [
      ['its first 500 bytes overwritten', (file) => {
        const descriptor = fs.openSync(file, 'r+');
        fs.writeSync(descriptor, Buffer.alloc(500, 0x11), 0, 500, 0);
        fs.closeSync(descriptor);
      }],
      ['replaced by a shorter one', (file) => {
        fs.writeFileSync(`${file}.new`, image(310, 0));
        fs.renameSync(`${file}.new`, file);
      }],
      ['made longer', (file) => fs.appendFileSync(file, 'TAIL')],
      ['deleted', (file) => fs.rmSync(file)],
    ];
    const messageSays = (page, pattern) => until(page, (source) => new RegExp(source).test(document.getElementById('message').textContent),
      pattern.source);

    // An image written long before it is chosen, as the images on a card are: WebKit tells a
    // change to a file by the second it was made in, so a file made longer within the second it
    // was written is not told there.
    const writtenLongAgo = (name, bytes) => {
      const file = fileOf(folder, name, bytes);
      const longAgo = new Date(2020, 0, 1);
      fs.utimesSync(file, longAgo, longAgo);
      return file;
    };

    test('a file changed, moved or deleted since it was fixed is not downloaded, alone or in the zip, and the page says so', async () => {
      await opened(fileUrl, async (page) => {
        for (const [how, change] of changes) {
          const before = page.downloadsStarted();
          const file = writtenLongAgo('changed.gba', image(1000, 600));
          await shownAfter(page, () => page.pick(file));
          change(file);
          await page.click('#download');
          await messageSays(page, /since it was fixed/);
          assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
            'changed.gba has been changed, moved or deleted since it was fixed, so it was not downloaded. Choose it again to fix it anew.', how);

          const files = [writtenLongAgo('a.gba', image(1000, 600)), writtenLongAgo('b.gba', image(2000, 700))];
          await collectionAfter(page, () => page.pick(files));
          change(files[1]);
          await page.click('#results > li:nth-child(2) a');
          await messageSays(page, /since it was fixed/);
          assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
            'b.gba has been changed, moved or deleted since it was fixed, so it was not downloaded. Choose it again to fix it anew.', how);
          await page.click('#download-all');
          await messageSays(page, /^The zip could not be made/);
          assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
            'The zip could not be made: b.gba has been changed, moved or deleted since it was fixed. Choose the files again to fix them anew.', how);
          // Anything the browser started would have been saved by now.
          await new Promise((resolve) => setTimeout(resolve, 1000));
          assert.equal(page.downloadsStarted(), before, `${how}: nothing was downloaded`);
        }

        // Far from the end, where the fix never read: Chromium and WebKit tell the change, but
        // Firefox reads what is there now.
        const far = writtenLongAgo('far.gba', image(4 * MiB - 600, 600));
        await shownAfter(page, () => page.pick(far));
        changes[0][1](far);
        if (engineName === 'firefox') {
          assert.equal((await page.download('#download')).bytes[0], 0x11, 'Firefox gives the bytes there now');
        } else {
          await page.click('#download');
          await messageSays(page, /^far\.gba has been changed, moved or deleted since it was fixed/);
        }
      });
    });

    // Files picked, then deleted before their turn: every read of the page's, whole or streamed,
    // is held up until window.quorvelTestGoOn() is called, and window.quorvelTestHeld counts the
    // reads held.
    const holdReads = (page) => page.evaluate(() => {
      const reads = [[Blob.prototype, 'arrayBuffer'], [globalThis.ReadableStreamBYOBReader?.prototype, 'read'],
        [ReadableStreamDefaultReader.prototype, 'read']].filter(([owner]) => owner);
      const unheld = reads.map(([owner, name]) => owner[name]);
      let goOn;
      const held = new Promise((resolve) => { goOn = resolve; });
      window.quorvelTestHeld = 0;
      window.quorvelTestGoOn = () => {
        for (const [index, [owner, name]] of reads.entries()) owner[name] = unheld[index];
        goOn();
      };
      for (const [index, [owner, name]] of reads.entries()) {
        owner[name] = async function heldUp(...args) {
          window.quorvelTestHeld += 1;
          await held;
          return unheld[index].apply(this, args);
        };
      }
    });
    const heldAtLeast = (page, count) => until(page, (count) => window.quorvelTestHeld >= count, count);
    // The collection shown once `files` are picked and, while the first four are held in their
    // reads, those in `gone` deleted.
    const collectionWithSomeGone = async (page, files, gone) => {
      await holdReads(page);
      return collectionAfter(page, async () => {
        await page.pick(files);
        await heldAtLeast(page, 4);
        for (const file of gone) fs.rmSync(file);
        await page.evaluate(() => window.quorvelTestGoOn());
      });
    };
    const cantRead = (name) => `Opened ${name} for fixing...\ncant read file ${name}\n`;

    test('a file deleted after it was picked and before its turn can\'t be read, alone or in a collection; an empty file is ok', async () => {
      await opened(fileUrl, async (page) => {
        // Four held in their reads, so that the others wait for their turn.
        const given = [['a 1.gba', image(1000, 600)], ['a 2.gba', image(1000, 600)], ['a 3.gba', image(1000, 600)],
          ['a 4.gba', image(1000, 600)], ['b empty.gba', image(0, 0)], ['c gone.gba', image(1000, 600)], ['d gone empty.gba', image(0, 0)]];
        const files = given.map(([name, bytes]) => fileOf(folder, name, bytes));
        const shown = await collectionWithSomeGone(page, files, [files[5], files[6]]);
        assert.deepEqual(shown.entries.map((entry) => [entry.path, entry.out, entry.status]), given.map(([name, bytes], index) =>
          [name, ...(index < 5 ? (({ out, status }) => [out, status])(commandLine(folder, name, bytes)) : [cantRead(name), 1])]));
        assert.equal(shown.summary, '7 of 7 done: 4 fixed, 1 already ok, 2 not fixed');
        assert.deepEqual(shown.notFixed?.links.sort(), ['c gone.gba', 'd gone empty.gba'], 'named as not fixed, in the order they ended');

        for (const [name, bytes] of [['alone gone.gba', image(1000, 600)], ['alone gone empty.gba', image(0, 0)]]) {
          await holdReads(page);
          await page.pick(fileOf(folder, 'first.gba', image(100, 10)));
          await heldAtLeast(page, 1);
          const file = fileOf(folder, name, bytes);
          // WebDriver adds the files it gives an input that takes several to those it holds.
          await page.evaluate(() => { document.getElementById('file').value = ''; });
          await page.pick(file);
          fs.rmSync(file);
          await page.evaluate(() => window.quorvelTestGoOn());
          await until(page, (name) => document.body.dataset.state === 'done' &&
            document.getElementById('output').textContent.startsWith(`Opened ${name} `), name);
          const alone = await page.evaluate(() => ({ out: document.getElementById('output').textContent,
            outcome: document.getElementById('outcome').textContent, download: !document.getElementById('download').hidden }));
          assert.deepEqual(alone, { out: cantRead(name), outcome: english.outcomeCantRead, download: false }, name);
        }
      });
    });

    // Chromium's streams, filling buffers, now and then never give their next bytes: a few
    // hundred files, each read in one stretch or several, two of them gone before their turn and
    // one of whose reads into a buffer never answers, all end as the command line ends them, and
    // every reader the page took of a stream is released (WebKit's page takes none: it reads
    // each stretch whole).
    test('a collection of a few hundred, some read in several stretches, two gone before their turn and a read that never answers, all end, every reader let go', async (t) => {
      await opened(fileUrl, async (page) => {
        const shapes = [image(200 * 1024, 0), image(150 * 1024, 600), image(300 * 1024, 1200 * 1024)];
        const originals = shapes.map((bytes, index) => fileOf(folder, `shape ${index}.gba`, bytes));
        const where = fs.mkdtempSync(path.join(folder, 'many-'));
        const names = Array.from({ length: 300 }, (_, index) => `${String(index).padStart(3, '0')}.gba`);
        const files = names.map((name, index) => {
          fs.linkSync(originals[index % shapes.length], path.join(where, name));
          return path.join(where, name);
        });
        await page.evaluate(() => {
          const readers = { got: 0, released: 0 };
          window.quorvelTestReaders = readers;
          const { getReader } = ReadableStream.prototype;
          ReadableStream.prototype.getReader = function counted(...args) {
            const reader = getReader.apply(this, args);
            readers.got += 1;
            const { releaseLock } = reader;
            reader.releaseLock = function releaseCounted() {
              readers.released += 1;
              return releaseLock.call(this);
            };
            return reader;
          };
          if (!globalThis.ReadableStreamBYOBReader) return;
          const { read } = ReadableStreamBYOBReader.prototype;
          let reads = 0;
          ReadableStreamBYOBReader.prototype.read = function stallsOnce(...args) {
            reads += 1;
            return reads === 100 ? new Promise(() => {}) : read.apply(this, args);
          };
        });
        t.diagnostic(`reads into buffers: ${await page.evaluate(() => typeof ReadableStreamBYOBReader)}`);
        const shown = await collectionWithSomeGone(page, files, files.slice(298));
        assert.deepEqual(shown.entries.map((entry) => [entry.path, entry.out, entry.status]), names.map((name, index) =>
          [name, ...(index < 298 ? (({ out, status }) => [out, status])(commandLine(folder, name, shapes[index % shapes.length]))
            : [cantRead(name), 1])]));
        assert.equal(shown.summary, '300 of 300 done: 198 fixed, 100 already ok, 2 not fixed');
        const readers = await page.evaluate(() => window.quorvelTestReaders);
        assert.equal(readers.released, readers.got, `readers taken and released: ${JSON.stringify(readers)}`);
      });
    });

    test('an empty folder, picked or dropped, is said to hold no ROM image', async (t) => {
      await opened(fileUrl, async (page) => {
        const emptyFolder = fs.mkdtempSync(path.join(folder, 'empty-'));
        for (const [how, act] of [
          ['picked', async () => {
            if (engineName === 'chromium') return page.pick(emptyFolder, '#folder');
            // Firefox's driver refuses a folder, and WebKit's gives the folder itself as a file:
            // the input tells of the choice of an empty folder as the browser does, with no file.
            t.diagnostic(`${engineName}: the folder input's change is dispatched with no file, as for an empty folder`);
            return page.evaluate(() => document.getElementById('folder').dispatchEvent(new Event('change', { bubbles: true })));
          }],
          ['dropped', () => dropTree(page, { empty: {} })],
        ]) {
          await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
          const shown = await shownAfter(page, act);
          assert.deepEqual([shown.message, shown.out, shown.download], [english.noImageFound, '', false], how);
        }
      });
    });

    test('a dropped file is fixed; a drop that is no file says so', async () => {
      await opened(fileUrl, async (page) => {
        const first = image(300, 20);
        const expected = commandLine(folder, 'first.gba', first);
        const one = await shownAfter(page, () => drop(page, [['first.gba', first]]));
        assert.equal(one.out, expected.out);
        assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes));

        const text = await shownAfter(page, () => drop(page, [], 'some text'));
        assert.equal(text.out, '');
        assert.match(text.message, /not a file/);
        assert.equal(text.download, false);
      });
    });

    // Each file of a collection is a run of its own, listed with the command line's lines and
    // status, and a download of its own when bytes were cleared.
    function expectRuns(shown, files) {
      assert.deepEqual(shown.entries.map((entry) => entry.path), files.map(({ path }) => path));
      for (const [index, { path: where, bytes }] of files.entries()) {
        const name = where.split('/').pop();
        const expected = commandLine(folder, name, bytes);
        const entry = shown.entries[index];
        assert.equal(entry.out, expected.out, where);
        assert.equal(entry.status, expected.status, where);
        assert.equal(entry.outcome, meaningOf(expected.out), where);
        const changed = expected.status === 0 && !sameBytes(expected.bytes, bytes);
        assert.equal(entry.href !== null, changed, `${where}: its own download exactly when bytes were cleared`);
        if (changed) {
          assert.match(entry.href, /^blob:/, where);
          assert.equal(entry.name, name, where);
        }
      }
    }

    test('several picked files are fixed one after the other, each in the list with its lines and status', async () => {
      await opened(fileUrl, async (page) => {
        const files = [['a fixed.gba', image(1000, 600)], ['b clean.gba', image(500, 0)], ['c empty.gba', image(0, 0)],
          ['d too large.gba', image(16 * MiB - 10, 11)]].map(([name, bytes]) => ({ path: name, bytes }));
        await recordAnnouncements(page);
        const shown = await collectionAfter(page, () => page.pick(files.map(({ path: name, bytes }) => fileOf(folder, name, bytes))));
        expectRuns(shown, files);
        assert.equal(shown.summary, '4 of 4 done: 1 fixed, 2 already ok, 1 not fixed');
        assert.deepEqual(shown.notFixed, { text: 'Not fixed: d too large.gba', links: ['d too large.gba'] },
          'the files not fixed named under the summary, each a link to its entry');
        assert.equal(shown.zip, false, 'a zip is offered for two or more fixed files only');
        assert.deepEqual(await page.evaluate(() => window.quorvelTestAnnounced),
          ['4 of 4 done: 1 fixed, 2 already ok, 1 not fixed. Not fixed: d too large.gba.']);
        assert.deepEqual(await axeViolations(page), [], 'with a collection shown');
        const fixed = commandLine(folder, 'a fixed.gba', files[0].bytes);
        const saved = await page.download('#results > li:first-child a');
        assert.equal(saved.name, 'a fixed.gba');
        assert.ok(sameBytes(saved.bytes, fixed.bytes));
      });
    });

    // Runs on 32 KiB and off it, the whole file or not: Firefox once never finished saving an
    // image all of 0xFF whose length is a multiple of 32 KiB below 16 MiB. Each is downloaded from
    // its own link, all at once (so that a download that never ends holds up the test once, and
    // is named), then in the zip, and one alone.
    test('every fixed image downloads whole, whatever its run\'s length: from its own link, in the zip and alone', async () => {
      await opened(fileUrl, async (page) => {
        const given = [
          ['all FF 32 KiB.gba', image(0, 32 * 1024)],
          ['all FF 64 KiB less 1.gba', image(0, 64 * 1024 - 1)],
          ['all FF 64 KiB.gba', image(0, 64 * 1024)],
          ['all FF 70,000.gba', image(0, 70000)],
          ['all FF 128 KiB.gba', image(0, 128 * 1024)],
          ['all FF 1 MiB.gba', image(0, MiB)],
          ['all FF 16 MiB.gba', image(0, 16 * MiB)],
          ['run of 64 KiB.gba', image(100, 64 * 1024)],
          ['run of 1 MiB.gba', image(MiB, MiB)],
        ];
        const fixed = Object.fromEntries(given.map(([name, bytes]) => [name, commandLine(folder, name, bytes).bytes]));
        const whole = 'the command line\'s bytes';
        const outcome = ({ name, bytes }) => [name, bytes === null ? 'never saved'
          : sameBytes(bytes, fixed[name]) ? whole : `${bytes.length} other bytes`];
        const shown = await collectionAfter(page, () => page.pick(given.map(([name, bytes]) => fileOf(folder, name, bytes))));
        assert.equal(shown.summary, `${given.length} of ${given.length} done: ${given.length} fixed, 0 already ok, 0 not fixed`);
        const { saved, left } = await page.downloadEach(given.map((_, index) => `#results > li:nth-child(${index + 1}) a`));
        assert.deepEqual(saved.map(outcome).sort(), given.map(([name]) => [name, whole]).sort(),
          `what the browser left of those never saved: ${left.join(', ') || 'nothing'}`);

        const zip = unzipped(folder, (await page.download('#download-all')).bytes);
        assert.deepEqual(Object.entries(zip).map(([name, bytes]) => outcome({ name, bytes })).sort(),
          given.map(([name]) => [name, whole]).sort(), 'in the zip');

        const [name, bytes] = given[2];
        await shownAfter(page, () => page.pick(fileOf(folder, name, bytes)));
        assert.deepEqual(outcome(await page.download('#download')), [name, whole], 'alone');
      });
    });

    test('of files picked or dropped together only the ROM images are fixed; the others are named and never read', async () => {
      await opened(fileUrl, async (page) => {
        const erasedSave = new Uint8Array(65536).fill(0xff, 4096);
        const given = [['game.gba', image(1000, 600)], ['OTHER.GBA', image(0, 300)], ['game.sav', erasedSave],
          ['notes.txt', image(20, 5)], ['game.bin', image(50, 7)]];
        const runs = [{ path: 'OTHER.GBA', bytes: given[1][1] }, { path: 'game.gba', bytes: given[0][1] }];
        const note = /^3 files that are not ROM images were left alone: game.bin, game.sav, and notes.txt\. .*choose it on its own\.$/;
        for (const [how, act] of [
          ['picked', () => page.pick(given.map(([name, bytes]) => fileOf(folder, name, bytes)))],
          ['dropped', () => drop(page, given)],
        ]) {
          await countReads(page);
          const shown = await collectionAfter(page, act);
          expectRuns(shown, runs);
          assert.match(shown.leftAlone, note, how);
          assert.deepEqual(Object.keys(await page.evaluate(() => window.quorvelTestReads)).sort(), ['OTHER.GBA', 'game.gba'],
            `${how}: only the images were read`);
          const zip = unzipped(folder, (await page.download('#download-all')).bytes);
          assert.deepEqual(Object.keys(zip).sort(), ['OTHER.GBA', 'game.gba'], `${how}: the zip holds the images only`);
        }

        // One image with a save: the image is fixed as one file, under the note naming the save.
        const one = await shownAfter(page, () => page.pick([fileOf(folder, 'game.gba', given[0][1]), fileOf(folder, 'game.sav', erasedSave)]));
        assert.equal(one.out, commandLine(folder, 'game.gba', given[0][1]).out);
        assert.equal(one.name, 'game.gba');
        assert.match(one.message, /^1 file that is not a ROM image was left alone: game.sav\. /);
        // Only saves: nothing is fixed.
        const none = await shownAfter(page, () => drop(page, [['a.sav', erasedSave], ['b.sav', erasedSave]]));
        assert.equal(none.out, '');
        assert.match(none.message, /^No ROM image \(\.gba\) was found there\. 2 files that are not ROM images were left alone: a.sav and b.sav\. /);
        // A save chosen on its own is fixed, as the command line fixes any file it is given.
        const save = commandLine(folder, 'game.sav', erasedSave);
        const alone = await shownAfter(page, () => page.pick(fileOf(folder, 'game.sav', erasedSave)));
        assert.equal(alone.out, save.out);
        assert.ok(sameBytes((await page.download('#download')).bytes, save.bytes));
      });
    });

    // The table of several files given at once that the window's tests run too
    // (tests/selections.txt): the same files fixed, in the same order, and the same named.
    const selections = fs.readFileSync(new URL('../selections.txt', import.meta.url), 'utf8').split('\n')
      .filter((line) => line.trim() !== '' && !line.startsWith('#'))
      .map((line) => {
        const [what, files, fixed, named, more] = line.split('|').map((field) => field.trim());
        const list = (field) => (field === '' ? [] : field.split(';'));
        return { what, files: list(files), fixed: list(fixed), named: list(named), more: Number(more) };
      });

    test('several files given at once: the same images fixed, in the same order, and the same others named as in the window', async () => {
      await opened(fileUrl, async (page) => {
        for (const { what, files, fixed, named, more } of selections) {
          // As dropped: each path's first part is a file or a folder given.
          const tree = {};
          for (const file of files) {
            const parts = file.split('/');
            let folder = tree;
            for (const part of parts.slice(0, -1)) folder = (folder[part] ??= {});
            if (parts[parts.length - 1] !== '') folder[parts[parts.length - 1]] = sample();
          }
          const alone = Object.keys(tree).length === 1 && !files[0].includes('/');
          await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
          await dropTree(page, tree);
          await until(page, () => document.body.dataset.state === 'done');
          const shown = await page.evaluate(() => ({
            collection: !document.getElementById('collection').hidden,
            output: document.getElementById('output').textContent,
            paths: [...document.querySelectorAll('#results > li')].map((item) => item.dataset.path),
            ...(() => {
              const note = document.getElementById(document.getElementById('collection').hidden ? 'message' : 'left-alone');
              return { note: note.textContent, named: [...note.querySelectorAll('.name')].map((name) => name.textContent) };
            })(),
          }));
          if (alone || (fixed.length === 1 && !fixed[0].includes('/'))) {
            assert.equal(shown.collection, false, what);
            assert.equal(shown.output, commandLine(folder, fixed[0], sample()).out, what);
          } else if (fixed.length === 0) {
            assert.match(shown.note, /^No ROM image \(\.gba\) was found there\. /, what);
          } else {
            assert.deepEqual(shown.paths, fixed, what);
          }
          assert.deepEqual(shown.named, named, what);
          assert.equal(/ and (\d+) more\./.exec(shown.note)?.[1] ?? '0', String(more), `${what}: how many more`);
        }
      });
    });

    test('only the end of each file is read: as far as its trailing run goes and a quarter more, for one file and for a collection', async () => {
      await opened(fileUrl, async (page) => {
        const shapes = [['fixed.gba', image(16 * MiB, 0), 0], ['short run.gba', image(16 * MiB - 600, 600), 600],
          ['long run.gba', image(5 * MiB, 11 * MiB), 11 * MiB]];
        const files = shapes.map(([name, bytes]) => fileOf(folder, name, bytes));
        for (const [index, [name, bytes, run]] of shapes.entries()) {
          await countReads(page);
          const shown = await shownAfter(page, () => page.pick(files[index]));
          assert.equal(shown.out, commandLine(folder, name, bytes).out, name);
          const read = (await page.evaluate(() => window.quorvelTestReads))[name] ?? 0;
          assert.ok(read > run && read <= run * 1.25 + MiB, `${name}: ${read} bytes read`);
        }
        await countReads(page);
        const shown = await collectionAfter(page, () => page.pick(files));
        assert.equal(shown.summary, '3 of 3 done: 2 fixed, 1 already ok, 0 not fixed');
        const reads = await page.evaluate(() => window.quorvelTestReads);
        for (const [name, , run] of shapes) {
          assert.ok(reads[name] > run && reads[name] <= run * 1.25 + MiB, `in a collection, ${name}: ${reads[name]} bytes read`);
        }
      });
    });

    // Opened from a file and served, since WebKit joins the zip's parts differently in each.
    test('a dropped folder: every .gba file in it and its subfolders is fixed, nothing else read, and all zipped', async () => {
      for (const url of [fileUrl, served()]) await opened(url, async (page) => {
        const erasedSave = new Uint8Array(8192).fill(0xff);
        const tree = {
          collection: {
            'a.gba': image(3000, 700),
            'saves.sav': erasedSave,
            'notes.txt': image(20, 5),
            sub: { 'B.GBA': image(0, 4096), 'c.gba': image(200, 0), 'd.sav': erasedSave },
          },
          'loose image.bin': image(100, 3),
        };
        const shown = await collectionAfter(page, () => dropTree(page, tree));
        const runs = [['collection/a.gba', tree.collection['a.gba']], ['collection/sub/B.GBA', tree.collection.sub['B.GBA']],
          ['collection/sub/c.gba', tree.collection.sub['c.gba']]].map(([where, bytes]) => ({ path: where, bytes }));
        expectRuns(shown, runs);
        assert.deepEqual((await page.evaluate(() => window.quorvelTestRead)).sort(),
          ['/collection/a.gba', '/collection/sub/B.GBA', '/collection/sub/c.gba'], 'only the .gba files in the folder were read');
        assert.equal(shown.summary, '3 of 3 done: 2 fixed, 1 already ok, 0 not fixed');
        // Dropped with a folder, a file on its own is one of several: not a ROM image, so left alone.
        assert.match(shown.leftAlone, /^4 files that are not ROM images were left alone: collection\/notes.txt, collection\/saves.sav, collection\/sub\/d.sav, and loose image.bin\. /);
        assert.equal(shown.zip, true);
        const zip = unzipped(folder, (await page.download('#download-all')).bytes);
        const expected = Object.fromEntries(runs.filter(({ path: where }) => where !== 'collection/sub/c.gba')
          .map(({ path: where, bytes }) => [where, commandLine(folder, where.split('/').pop(), bytes).bytes]));
        assert.deepEqual(Object.keys(zip).sort(), Object.keys(expected).sort(), 'the zip holds the fixed files, at their paths');
        for (const [where, bytes] of Object.entries(expected)) assert.ok(sameBytes(zip[where], bytes), `${where} in the zip`);
        if (engineName === 'chromium' && process.env.QUORVEL_SCREENSHOTS && url === fileUrl) {
          await page.playwright.setViewportSize({ width: 360, height: 640 });
          await collectionAfter(page, () => dropTree(page, tree));
          await page.playwright.screenshot({ path: path.resolve(process.env.QUORVEL_SCREENSHOTS, 'web-page-collection.png'),
            fullPage: true });
        }
      });
    });

    // As dropped, a folder of `count` files made in the page, named as ROM sets name them, given by
    // its reader a hundred at a time as the browser gives them, the last first: every thousandth,
    // from the seventh on, an image (`bytes`), or with `allImages` every one, the others saves,
    // notes and pictures, none of whose contents may be read.
    const setTitle = ' Nintendo - Game Boy Advance - Title (USA, Europe) (Rev 1)';
    const setName = (index, ending) => `${String(index).padStart(6, '0')}${setTitle}.${ending}`;
    function dropLargeFolder(page, count, bytes, allImages = false) {
      return page.evaluate(([count, bytes, title, allImages]) => {
        window.quorvelTestRead = [];
        const image = new Uint8Array(bytes);
        const endingOf = (index) => (allImages || index % 1000 === 7 ? 'gba' : ['sav', 'txt', 'png'][index % 3]);
        const nameOf = (index) => `${String(index).padStart(6, '0')}${title}.${endingOf(index)}`;
        const fileEntry = (name) => ({ isFile: true, isDirectory: false, name, fullPath: `/card/${name}`,
          file(done) {
            window.quorvelTestRead.push(this.fullPath);
            done(new File([name.endsWith('.gba') ? image : new Uint8Array(8)], name));
          } });
        const folder = { isFile: false, isDirectory: true, name: 'card', fullPath: '/card',
          createReader() {
            let next = count - 1;
            return { readEntries(done) {
              const batch = [];
              for (; next >= 0 && batch.length < 100; next--) batch.push(fileEntry(nameOf(next)));
              Promise.resolve().then(() => done(batch));
            } };
          } };
        const event = new Event('drop', { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'dataTransfer', { value: { items: [{ kind: 'file', webkitGetAsEntry: () => folder, getAsFile: () => null }] } });
        document.getElementById('drop').dispatchEvent(event);
      }, [count, [...bytes], setTitle, allImages]);
    }

    test('a dropped folder of 150,000 files: its images fixed, the rest counted and the first named', async (t) => {
      await opened(fileUrl, async (page) => {
        const bytes = image(100, 10);
        const started = Date.now();
        const shown = await collectionAfter(page, () => dropLargeFolder(page, 150000, bytes));
        t.diagnostic(`dropped and fixed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
        const runs = Array.from({ length: 150 }, (_, index) => ({ path: `card/${setName(index * 1000 + 7, 'gba')}`, bytes }));
        expectRuns(shown, runs);
        assert.equal(shown.summary, '150 of 150 done: 150 fixed, 0 already ok, 0 not fixed');
        const first = [[0, 'sav'], [1, 'txt'], [2, 'png'], [3, 'sav'], [4, 'txt']].map(([index, ending]) => `card/${setName(index, ending)}`);
        assert.ok(shown.leftAlone.startsWith(`149,850 files that are not ROM images were left alone: ${first.join(', ')}, and 149,845 more. `),
          shown.leftAlone);
        assert.equal((await page.evaluate(() => window.quorvelTestRead)).length, 150, 'only the images were read');
        const zip = unzipped(folder, (await page.download('#download-all')).bytes);
        const fixed = commandLine(folder, 'fixed.gba', bytes).bytes;
        assert.deepEqual(Object.keys(zip).sort(), runs.map(({ path: where }) => where));
        for (const { path: where } of runs) assert.ok(sameBytes(zip[where], fixed), `${where} in the zip`);
      });
    });

    // V8 can be told to let a page's WebAssembly memory grow no further than so many pages of 64 KiB:
    // 300 (18.75 MiB) hold the core's own 16 MiB but not the paths of 150,000 images.
    test('where the core\'s memory can\'t grow to hold the paths of so many images, the page says so, and fixes what comes next', async (t) => {
      if (engineName !== 'chromium') {
        t.skip('the memory a page\'s WebAssembly may take is capped through V8\'s flags, in Chromium');
        return;
      }
      const capped = await engines.chromium({ args: ['--js-flags=--wasm-max-mem-pages=300'] });
      try {
        const page = await capped.open(fileUrl);
        await whenReady(page);
        const shown = await shownAfter(page, () => dropLargeFolder(page, 150000, image(100, 10), true));
        assert.equal(shown.message, english.tooManyImages);
        assert.equal(await page.evaluate(() => document.getElementById('collection').hidden), true);
        assert.deepEqual(await page.evaluate(() => window.quorvelTestRead), [], 'no image was read');
        const again = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
        assert.equal(again.out, commandLine(folder, 'sample.gba', sample()).out);
        assert.deepEqual(await page.errors(), [], 'page errors');
        await page.close();
      } finally {
        await capped.close();
      }
    });

    test('the zip: names right everywhere, a date the format can\'t hold, and a failure said on the page', async () => {
      await opened(fileUrl, async (page) => {
        const given = [['Pokémon.gba', image(100, 50)], ['ポケット.gba', image(200, 60)], ['old.gba', image(300, 70)]];
        const files = given.map(([name, bytes]) => fileOf(folder, name, bytes));
        const longAgo = new Date(1975, 5, 1);
        fs.utimesSync(files[2], longAgo, longAgo);
        await collectionAfter(page, () => page.pick(files));
        const zipFile = path.join(folder, `names-${engineName}.zip`);
        fs.writeFileSync(zipFile, (await page.download('#download-all')).bytes);
        const listed = spawnSync('unzip', ['-l', zipFile], { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
        for (const [name] of given) assert.match(listed.stdout, new RegExp(` ${name}\n`), `unzip -l shows ${name}`);
        const made = spawnSync('python3', ['-c', `
import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    print(info.filename, info.create_system, bool(info.flag_bits & 0x800), "%d-%d-%d" % info.date_time[:3], oct(info.external_attr >> 16), sep="\\t")
`, zipFile], { encoding: 'utf8' });
        const entries = Object.fromEntries(made.stdout.trim().split('\n').map((line) => {
          const [name, system, utf8, date, mode] = line.split('\t');
          return [name, { system, utf8, date, mode }];
        }));
        const dayOf = (file) => {
          const time = new Date(fs.statSync(file).mtimeMs);
          return `${time.getFullYear()}-${time.getMonth() + 1}-${time.getDate()}`;
        };
        // Made on Unix (3), a plain file readable by all, names outside ASCII marked as UTF-8, and
        // a date before 1980 as the format's first day.
        assert.deepEqual(entries, {
          'Pokémon.gba': { system: '3', utf8: 'True', date: dayOf(files[0]), mode: '0o100644' },
          'ポケット.gba': { system: '3', utf8: 'True', date: dayOf(files[1]), mode: '0o100644' },
          'old.gba': { system: '3', utf8: 'False', date: '1980-1-1', mode: '0o100644' },
        });

        // A fixed file gone before the zip is asked for: the page says so, and tries again on the
        // next click.
        const again = given.map(([name, bytes]) => fileOf(folder, name, bytes));
        await collectionAfter(page, () => page.pick(again));
        fs.rmSync(again[1]);
        for (const attempt of [1, 2]) {
          await page.evaluate(() => { document.getElementById('message').textContent = ''; });
          await page.click('#download-all');
          await until(page, () => /^The zip could not be made/.test(document.getElementById('message').textContent));
          assert.match(await page.evaluate(() => document.getElementById('message').textContent),
            /^The zip could not be made: ポケット\.gba has been changed, moved or deleted since it was fixed\. /, `attempt ${attempt}`);
        }
      });
    });

    // The names of a zip's entries in their order, as `unzip -l` lists them and as Python's
    // zipfile reads them.
    function namesInZip(bytes) {
      const zipFile = path.join(fs.mkdtempSync(path.join(folder, 'names-')), 'fixed.zip');
      fs.writeFileSync(zipFile, bytes);
      const listed = spawnSync('unzip', ['-l', zipFile], { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } })
        .stdout.split('\n');
      const rules = listed.flatMap((line, index) => (line.startsWith('---------') ? [index] : []));
      const read = spawnSync('python3', ['-c', 'import json, sys, zipfile; print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))',
        zipFile], { encoding: 'utf8' });
      return { unzip: listed.slice(rules[0] + 1, rules[1]).map((line) => line.replace(/^\s*\d+\s+\S+\s+\S+\s+/, '')),
        zipfile: JSON.parse(read.stdout || 'null') };
    }

    // What a share or a drop may name a file, and names that are one file on Windows and on a
    // Mac; and a run that ends after those of the files after it (its file held until they have).
    test('the zip\'s names stay in its folder and apart, its entries in the list\'s order whatever order the runs end in', async () => {
      await opened(fileUrl, async (page) => {
        const expectZip = async (given, entries, what) => {
          const zip = (await page.download('#download-all')).bytes;
          const names = entries.map(([, name]) => name);
          assert.deepEqual(namesInZip(zip), { unzip: names, zipfile: names }, what);
          const files = unzipped(folder, zip);
          for (const [where, name] of entries) {
            assert.ok(sameBytes(files[name], commandLine(folder, 'fixed.gba', given[where]).bytes), `${what}: ${name}, of ${where}`);
          }
        };

        // Picked from one folder (Linux's, which tells them apart), composed and decomposed.
        const inOne = fs.mkdtempSync(path.join(folder, 'cases-'));
        const picked = { 'X.gba': image(101, 11), 'x.GBA': image(102, 12), 'x.gba': image(103, 13),
          'caf\u00e9.gba': image(104, 14), 'cafe\u0301.gba': image(105, 15) };
        for (const [name, bytes] of Object.entries(picked)) fs.writeFileSync(path.join(inOne, name), bytes);
        const cases = [['X.gba', 'X.gba'], ['cafe\u0301.gba', 'cafe\u0301.gba'], ['caf\u00e9.gba', 'caf\u00e9 (2).gba'],
          ['x.GBA', 'x (2).GBA'], ['x.gba', 'x (3).gba']];
        const shown = await collectionAfter(page, () => page.pick(Object.keys(picked).map((name) => path.join(inOne, name))));
        assert.deepEqual(shown.entries.map((entry) => entry.path), cases.map(([where]) => where), 'picked: the list');
        await expectZip(picked, cases, 'picked');

        // Dropped: files named as paths, and a folder with folders named '.' and '.. ' (which
        // Windows takes for '..'), a file named as one outside it, folders only in different case,
        // and duplicates.
        const bytesOf = { 'card/../../escape.gba': image(0, 4 * MiB) };
        const file = (where) => {
          bytesOf[where] = image(100 + Object.keys(bytesOf).length, 10);
          return bytesOf[where];
        };
        const tree = {
          '../../escape.gba': file('../../escape.gba'), '/abs.gba': file('/abs.gba'), 'C:\\x\\y.gba': file('C:\\x\\y.gba'),
          'D:x.gba': file('D:x.gba'), 'a\\b.gba': file('a\\b.gba'), 'escape.gba': file('escape.gba'),
          card: {
            '../../escape.gba': { image: [0, 4 * MiB], held: true }, 'escape.gba': file('card/escape.gba'),
            'C:\\x\\y.gba': file('card/C:\\x\\y.gba'), '.': { 'dot.gba': file('card/./dot.gba') },
            '.. ': { 'win.gba': file('card/.. /win.gba') },
            Sub: { 'x.gba': file('card/Sub/x.gba') }, sub: { 'X.gba': file('card/sub/X.gba') },
          },
        };
        const dropped = [
          ['/abs.gba', 'abs.gba'], ['../../escape.gba', 'escape.gba'], ['C:\\x\\y.gba', 'y.gba'], ['D:x.gba', 'x.gba'],
          ['a\\b.gba', 'b.gba'], ['card/./dot.gba', 'card/dot.gba'], ['card/../../escape.gba', 'card/escape.gba'],
          ['card/.. /win.gba', 'card/win.gba'],
          ['card/C:\\x\\y.gba', 'card/x/y.gba'], ['card/Sub/x.gba', 'card/Sub/x.gba'], ['card/escape.gba', 'card/escape (2).gba'],
          ['card/sub/X.gba', 'card/sub/X (2).gba'], ['escape.gba', 'escape (2).gba'],
        ];
        const all = dropped.length;
        const ended = await collectionAfter(page, async () => {
          await dropTree(page, tree);
          await until(page, (count) => document.querySelectorAll('li[data-status]').length === count, all - 1);
          await page.evaluate(() => window.quorvelTestLetGo());
        });
        assert.deepEqual(ended.entries.map((entry) => entry.path), dropped.map(([where]) => where), 'dropped: the list');
        assert.equal(ended.summary, `${all} of ${all} done: ${all} fixed, 0 already ok, 0 not fixed`);
        await expectZip(bytesOf, dropped, 'dropped');
      });
    });

    test('each collection\'s zip is its own: a new choice ends the zip being made for the one before', async () => {
      await opened(fileUrl, async (page) => {
        // Images of 16 MiB, most of them a hole, so that their zip takes a while to make.
        const large = Array.from({ length: 40 }, (_, index) => {
          const file = fileOf(folder, `large ${index}.gba`, new Uint8Array(0));
          fs.truncateSync(file, 16 * MiB - 600);
          fs.appendFileSync(file, Buffer.alloc(600, 0xff));
          return file;
        });
        await collectionAfter(page, () => page.pick(large));
        const before = page.downloadsStarted();
        await page.click('#download-all');
        const few = [['x.gba', image(100, 10)], ['y.gba', image(200, 20)], ['z.gba', image(300, 30)]];
        const shown = await collectionAfter(page, () => page.pick(few.map(([name, bytes]) => fileOf(folder, name, bytes))));
        assert.equal(shown.summary, '3 of 3 done: 3 fixed, 0 already ok, 0 not fixed');
        // Time enough for the zip of the 40 to have been made and saved.
        await new Promise((resolve) => setTimeout(resolve, 5000));
        assert.equal(await page.evaluate(() => document.getElementById('message').textContent), '', 'no word of the other zip');
        assert.equal(page.downloadsStarted(), before, 'the zip of the 40 was not saved');
        const zip = unzipped(folder, (await page.download('#download-all')).bytes);
        assert.deepEqual(Object.keys(zip).sort(), ['x.gba', 'y.gba', 'z.gba']);
        for (const [name, bytes] of few) assert.ok(sameBytes(zip[name], commandLine(folder, name, bytes).bytes), name);
      });
    });

    test('the zip link is reached with the keyboard, and Enter on it saves the zip', async () => {
      await opened(fileUrl, async (page) => {
        const given = [['a.gba', image(1000, 600)], ['b.gba', image(500, 300)]];
        await collectionAfter(page, () => page.pick(given.map(([name, bytes]) => fileOf(folder, name, bytes))));
        await page.evaluate(() => document.activeElement?.blur());
        const focused = () => page.evaluate(() => document.activeElement?.id ?? '');
        for (let presses = 0; presses < 10 && (await focused()) !== 'download-all'; presses++) await page.press('Tab');
        assert.equal(await focused(), 'download-all', 'Tab reaches the zip link');
        const zip = unzipped(folder, (await page.download('#download-all', () => page.press('Enter'))).bytes);
        assert.deepEqual(Object.keys(zip).sort(), ['a.gba', 'b.gba']);
        for (const [name, bytes] of given) assert.ok(sameBytes(zip[name], commandLine(folder, name, bytes).bytes), name);
        if (engineName === 'chromium') {
          const [download] = await Promise.all([page.playwright.waitForEvent('download'), page.press('Enter')]);
          assert.match(download.url(), /^blob:/, 'the zip is saved from a blob: address');
          await download.delete();
        }
      });
    });

    test('fixing in place writes only the cleared run of a file in the private file system', async (t) => {
      await opened(served(), async (page) => {
        if (await withoutPrivateFiles(page, t)) return;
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

    test('fixing a folder in place writes every .gba file in it and its subfolders, and nothing else', async (t) => {
      await opened(served(), async (page) => {
        if (await withoutPrivateFiles(page, t)) return;
        const files = { 'a.gba': image(5000, 700), 'sub/B.GBA': image(10, 300), 'sub/c.gba': image(100, 0),
          'sub/save.sav': new Uint8Array(4096).fill(0xff), 'notes.txt': image(10, 4) };
        const result = await page.evaluate(async (files) => {
          const root = await navigator.storage.getDirectory();
          const top = await root.getDirectoryHandle(`collection-${Date.now()}`, { create: true });
          const handleOf = async (where, create) => {
            const names = where.split('/');
            let folder = top;
            for (const name of names.slice(0, -1)) folder = await folder.getDirectoryHandle(name, { create });
            return folder.getFileHandle(names[names.length - 1], { create });
          };
          for (const [where, bytes] of Object.entries(files)) {
            const writer = await (await handleOf(where, true)).createWritable();
            await writer.write(new Uint8Array(bytes));
            await writer.close();
          }
          const statuses = await window.quorvel.fixFolder(top);
          const after = {};
          for (const where of Object.keys(files)) {
            after[where] = [...new Uint8Array(await (await (await handleOf(where, false)).getFile()).arrayBuffer())];
          }
          const entries = [...document.querySelectorAll('#results > li')].map((item) => ({ path: item.dataset.path,
            status: Number(item.dataset.status), out: item.querySelector('pre').textContent, links: item.querySelectorAll('a').length }));
          return { statuses, after, entries, leftAlone: document.getElementById('left-alone').textContent };
        }, Object.fromEntries(Object.entries(files).map(([where, bytes]) => [where, [...bytes]])));
        const fixedHere = ['a.gba', 'sub/B.GBA', 'sub/c.gba'];
        assert.deepEqual(result.entries.map((entry) => entry.path), fixedHere);
        for (const [index, where] of fixedHere.entries()) {
          const expected = commandLine(folder, where.split('/').pop(), files[where]);
          assert.equal(result.entries[index].out, expected.out, where);
          assert.equal(result.statuses[index], expected.status, where);
          assert.equal(result.entries[index].links, 0, `${where}: nothing to download when the file itself is fixed`);
          assert.ok(sameBytes(result.after[where], expected.bytes), `${where} as the command line leaves it`);
        }
        for (const where of ['sub/save.sav', 'notes.txt']) assert.ok(sameBytes(result.after[where], files[where]), `${where} untouched`);
        assert.match(result.leftAlone, /^2 files that are not ROM images were left alone: notes.txt and sub\/save.sav\. /);
      });
    });

    // The core holds a few runs at once, each by its number: a run whose view fails gives its
    // number back all the same, so that the page fixes what comes after.
    test('after more runs than the core holds at once fail in the view, the next file is fixed', async () => {
      const page = await engine.open(fileUrl);
      try {
        await whenReady(page);
        const failing = 9;
        await page.evaluate((failing) => {
          const output = document.getElementById('output');
          const { get, set } = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
          window.quorvelTestFailures = failing;
          Object.defineProperty(output, 'textContent', { configurable: true, get() { return get.call(this); },
            set(text) {
              if (text !== '' && window.quorvelTestFailures > 0) {
                window.quorvelTestFailures -= 1;
                throw new Error('the view failed');
              }
              set.call(this, text);
            } });
        }, failing);
        for (let left = failing - 1; left >= 0; left--) {
          await page.evaluate(() => { document.getElementById('file').value = ''; });
          await page.pick(fileOf(folder, 'sample.gba', sample()));
          await until(page, (left) => window.quorvelTestFailures === left, left);
        }
        const shown = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
        assert.equal(shown.out, commandLine(folder, 'sample.gba', sample()).out);
        const errors = await page.errors();
        assert.ok(errors.length > 0 && errors.every((error) => /the view failed/.test(error)), `the view's failures and no other: ${errors}`);
      } finally {
        await page.close();
      }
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
        for (const [result, out] of [
          [refused, 'cant open file x.gba\n'],
          [unreadable, `${openedLine('x.gba')}cant read file x.gba\n`],
          [unwritable, `${openedLine('x.gba')}Opened ROM size = 13, 0MBIT\n.\ncant write file x.gba\n`],
        ]) {
          assert.deepEqual(result.statuses, [1]);
          assert.deepEqual(result.ends, [{ out, announcement: meaningOf(out), download: false }]);
        }
        assert.deepEqual(refused.written, [[]]);
        assert.deepEqual(unreadable.written, [[]]);
        assert.deepEqual(quick.statuses, [0, 0]);
        assert.deepEqual(quick.ends.map((end) => end.out), [fixedLines('a.gba'), fixedLines('b.gba')]);
        assert.deepEqual(quick.written, [[[10, [0, 0, 0]]], [[10, [0, 0, 0]]]]);
      });
    });

    test('accessible: no axe violation, the outcome announced once, the dots not read aloud', async () => {
      await opened(fileUrl, async (page) => {
        assert.deepEqual(await axeViolations(page), [], 'ready');
        await recordAnnouncements(page);
        for (const [name, bytes, said] of [
          ['sample.gba', sample(), 'Fixed: the 600 bytes of 0xFF at its end were cleared to 0x00. The link to download the fixed sample.gba follows the lines.'],
          ['clean.gba', image(100, 0), 'Already ok: it does not end in 0xFF, so nothing was changed.'],
          ['all FF.gba', image(0, 16 * MiB), followedByItsLink(commandLine(folder, 'all FF.gba', image(0, 16 * MiB)).out, 'all FF.gba')],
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

    test('on a phone\'s first screen after a fix: the outcome and the download, whatever the number of dots', async (t) => {
      if (engineName !== 'chromium') {
        t.skip('the screen size is set through Playwright, in Chromium');
        return;
      }
      await opened(fileUrl, async (page) => {
        await page.playwright.setViewportSize({ width: 360, height: 640 });
        assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('output')).display), 'none',
          'no empty box before the first file');
        const expected = commandLine(folder, 'all FF.gba', image(0, 16 * MiB));
        const shown = await shownAfter(page, () => page.pick(fileOf(folder, 'all FF.gba', image(0, 16 * MiB))));
        assert.equal(shown.out, expected.out, 'the text is the program\'s, every dot of it');
        const [outcome, link] = await page.evaluate(() => {
          const range = document.createRange();
          const output = document.getElementById('output');
          range.selectNodeContents(output.lastChild);
          return [range.getBoundingClientRect().bottom, document.getElementById('download').getBoundingClientRect().bottom];
        });
        assert.ok(outcome <= 640 && link <= 640, `the outcome ends at ${outcome} px and the link at ${link} px of 640`);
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
