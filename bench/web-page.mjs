// How long the web page takes in each browser engine, against the same engine just reading what
// the page must read of the same files into ArrayBuffers, from the moment they are given to it
// (the input's change event) to the frame after the page is done (its lines shown, its downloads
// offered), as a person waits, as the median of paired rounds in both orders, each case with its
// target for each engine (`cases` below), and where the page's time went: up to its first read,
// its reads, and after its last read's bytes:
//   - whole: one 16 MiB image of 0xFF, against one arrayBuffer() of the whole file;
//   - fixed: one 16 MiB image already fixed, against one read of its last 64 KiB;
//   - collection: a collection of 100 images of 16 MiB each ending in 8 MiB of 0xFF, given at
//     once, against reading each one's last 8 MiB once, one after another;
// on each medium given (a folder on tmpfs, one on a disk), the files written there first; and in
// Chromium, on tmpfs, the page's memory (memory: its JavaScript heap, DOM and ArrayBuffers, read
// over CDP once garbage is collected, and the renderer's resident memory, the core's in it) after
// one 16 MiB image of 0xFF and after a collection of 300 of them, a card's worth (target: at most
// 64 MiB more).
// node bench/web-page.mjs ROUNDS MEDIUM=FOLDER... -- PAGE...; run by bench/web (under xvfb-run,
// for WebKit). Each page is open beside the others, in its own tab or window, and in each round
// each page's fix is paired with a bare read in the same page. QUORVEL_ENGINES picks engines,
// CASES cases (whole fixed collection memory). Exits 1 when the first page misses a target; the
// other pages are there to compare with.
// node bench/web-page.mjs --card FOLDER STAT PAGE...: each page, in Chromium and Firefox, fixing
// every image in FOLDER (a slow card's, bench/card.sh) picked at once, with nothing of them in the
// system's cache: the time and the bytes read from the card (STAT, its /sys/block/*/stat).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { engines, enginesToTest } from '../tests/web/engines.mjs';
import { openBeside } from './pages.mjs';
import { until, whenReady } from '../tests/web/harness.mjs';

const MiB = 1024 * 1024;
// Each case: what the bare read reads of each file (its last `fromEnd` bytes, or all of it), and
// whether it waits for the frame after (where a frame is most of what the page's answer costs),
// the rounds it takes (a collection's are long: a quarter of them), and its target for each engine, at
// most so many times the bare read.
const cases = {
  whole: { label: 'one 16 MiB image of 0xFF, against one arrayBuffer() of the whole file', fromEnd: Infinity, share: 1,
    targets: { chromium: 1.85, firefox: 1.2, webkit: 1.5 } },
  fixed: { label: 'one 16 MiB image already fixed, against one read of its last 64 KiB and the frame after it',
    fromEnd: 64 * 1024, drawn: true, share: 1,
    targets: { chromium: 1.25, firefox: 1.25, webkit: 1.25 } },
  collection: { label: '100 images of 16 MiB ending in 8 MiB of 0xFF, against reading each one\'s last 8 MiB once, ' +
    'one after another', fromEnd: 8 * MiB, share: 1 / 4, targets: { chromium: 1.5, firefox: 1.1, webkit: 1.5 } },
};
// The page's memory, in MiB: at most this much more after a collection of 300 images than after one.
const memoryTarget = 64;

// Time taken in the page from the change event, which it sees when the files are set, to the
// frame after the page is done, as a person waits; and where it went: from the change event to
// the first read asked, from there to the last read's bytes given, and from those to the frame
// after (the reads seen as Blob.prototype's and the stream readers' calls, `watchReads`).
async function fixOnce(page, files) {
  await page.evaluate(() => {
    document.body.dataset.state = 'waiting';
    window.benchTimes = { reads: [] };
    document.getElementById('file').addEventListener('change', () => { window.benchTimes.set = performance.now(); },
      { capture: true, once: true });
    new MutationObserver((changes, observer) => {
      if (document.body.dataset.state !== 'done') return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => { window.benchTimes.shown = performance.now(); };
        after.port2.postMessage(null);
      });
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  });
  await page.pick(files);
  await until(page, () => window.benchTimes.shown !== undefined, undefined, 600000);
  return page.evaluate(() => {
    const { set, shown, reads } = window.benchTimes;
    window.benchTimes = null;
    const asked = Math.min(...reads.filter((read) => read.asked).map((read) => read.at));
    const given = Math.max(...reads.filter((read) => !read.asked).map((read) => read.at));
    return { ms: shown - set, phases: [asked - set, given - asked, shown - given] };
  });
}

// Notes in window.benchTimes.reads, while it is there, each read asked of a Blob (arrayBuffer(),
// stream()) and each time bytes are given (an arrayBuffer()'s, a stream reader's read()).
function watchReads() {
  const note = (asked) => window.benchTimes?.reads?.push({ asked, at: performance.now() });
  const given = (value) => {
    note(false);
    return value;
  };
  const { arrayBuffer, stream } = Blob.prototype;
  Blob.prototype.arrayBuffer = function noted() {
    note(true);
    return arrayBuffer.call(this).then(given);
  };
  Blob.prototype.stream = function noted() {
    note(true);
    return stream.call(this);
  };
  for (const Reader of [globalThis.ReadableStreamBYOBReader, globalThis.ReadableStreamDefaultReader].filter(Boolean)) {
    const { read } = Reader.prototype;
    Reader.prototype.read = function noted(...args) {
      return read.apply(this, args).then(given);
    };
  }
}

// The bare read: the same files from a second input, not the page's, from its change event:
// each file whole, or its last `fromEnd` bytes; to the frame after them where `drawn`.
async function readOnce(page, files, fromEnd = Infinity, drawn = false) {
  await page.evaluate(([fromEnd, drawn]) => {
    const input = document.getElementById('bench-file');
    window.benchRead = null;
    input.addEventListener('change', async () => {
      const start = performance.now();
      for (const file of input.files) {
        const piece = fromEnd === null ? file : file.slice(Math.max(0, file.size - fromEnd));
        const bytes = await piece.arrayBuffer();
        if (bytes.byteLength !== piece.size) throw new Error('short read');
      }
      if (drawn) await new Promise((resolve) => requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = resolve;
        after.port2.postMessage(null);
      }));
      window.benchRead = performance.now() - start;
    }, { once: true });
  }, [Number.isFinite(fromEnd) ? fromEnd : null, drawn]);
  await page.pick(files, '#bench-file');
  await until(page, () => window.benchRead !== null, undefined, 600000);
  return page.evaluate(() => {
    document.getElementById('bench-file').value = '';
    return window.benchRead;
  });
}

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}
const ms = (values) => values.map((t) => t.toFixed(1)).join(' ');

// Paired rounds: each page's fix over the bare read next to it, in the same page, so that the
// machine's drift falls out, in turn in one order and the other, so that neither gains from
// coming second (the files then in the system's cache, or the other's garbage not yet
// collected). Each page once first, untimed. Returns whether the first page met the target.
async function compare(engine, pages, medium, name, files, rounds) {
  const { label, fromEnd, drawn, targets } = cases[name];
  const target = targets[engine.name];
  const fixes = pages.map(() => []);
  const phases = pages.map(() => []);
  const reads = pages.map(() => []);
  const fixed = async (index, page) => {
    const { ms: time, phases: where } = await fixOnce(page, files);
    fixes[index].push(time);
    phases[index].push(where);
  };
  for (const { page, use } of pages) {
    await use();
    await fixOnce(page, files);
    await readOnce(page, files, fromEnd, drawn);
  }
  for (let round = 0; round < rounds; round++) {
    for (const [index, { page, use }] of pages.entries()) {
      await use();
      if (round % 2 === 0) {
        await fixed(index, page);
        reads[index].push(await readOnce(page, files, fromEnd, drawn));
      } else {
        reads[index].push(await readOnce(page, files, fromEnd, drawn));
        await fixed(index, page);
      }
    }
  }
  const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
  let firstMet;
  for (const [index, { file }] of pages.entries()) {
    // A few milliseconds are a few ticks of some browsers' clocks (Firefox and WebKit tell time
    // to the millisecond): there, the means of all rounds, in which the ticks even out.
    const short = median(reads[index]) < 20;
    const ratio = short ? mean(fixes[index]) / mean(reads[index])
      : median(fixes[index].map((fix, round) => fix / reads[index][round]));
    const met = ratio <= target;
    if (index === 0) firstMet = met;
    const [fix, read, of] = short ? [mean(fixes[index]), mean(reads[index]), 'means']
      : [median(fixes[index]), median(reads[index]), 'medians'];
    const counted = index === 0 ? '' : ', not counted: a page to compare with';
    const noise = short ? `; ${of} of ${rounds} paired rounds: a few ms, where a millisecond or two either way is the clocks' noise`
      : `; ${of} of ${rounds} paired rounds`;
    const where = [0, 1, 2].map((part) => median(phases[index].map((each) => each[part])).toFixed(1));
    console.log(`${engine.name} ${engine.version}, ${medium}, ${label}, ${file}: ratio ${ratio.toFixed(2)} ` +
      `(target <= ${target.toFixed(2)}: ${met ? 'met' : 'missed'}${counted}), fix ${fix.toFixed(1)} ms, bare read ${read.toFixed(1)} ms${noise}; ` +
      `the fix's medians: from the pick to its first read ${where[0]} ms, to its last read's bytes ${where[1]} ms, to its answer drawn ${where[2]} ms`);
    console.log(`  ${engine.name}, ${medium}, ${name}, ${file}, each round: fix ms ${ms(fixes[index])}; bare read ms ${ms(reads[index])}`);
  }
  return firstMet;
}

// The page's memory in MiB, once garbage is collected: over CDP, its JavaScript heap, its DOM
// (Blink's heap) and its ArrayBuffers; and the resident memory of the largest renderer process,
// which is the page's (the only one open), the program's memory included.
async function memory(page) {
  const cdp = await page.playwright.context().newCDPSession(page.playwright);
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  const browser = await page.playwright.context().browser().newBrowserCDPSession();
  const { processInfo } = await browser.send('SystemInfo.getProcessInfo');
  await browser.detach();
  const resident = Math.max(...processInfo.filter((process) => process.type === 'renderer').map((process) => {
    try {
      const status = fs.readFileSync(`/proc/${process.id}/status`, 'utf8');
      return Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
    } catch {
      return 0; // the renderer of a page just closed, gone since
    }
  }));
  const heap = (usage.usedSize + (usage.embedderHeapUsedSize ?? 0) + (usage.backingStorageSize ?? 0)) / MiB;
  return { heap, resident };
}

// Opens each page beside the others (bench/pages.mjs), each with a second file input of the
// bench's own for the bare reads.
async function openPages(engine, files) {
  const pages = [];
  for (const file of files) {
    const url = pathToFileURL(path.resolve(file)).href;
    const { page, use } = await openBeside(engine, url, pages);
    await whenReady(page);
    await page.evaluate(watchReads);
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-file';
      input.multiple = true;
      input.hidden = true;
      document.body.append(input);
    });
    pages.push({ file, page, use });
  }
  return pages;
}

// The same files on each medium: written there, and the names of those each case gives.
function writeFiles(folder, withMemory) {
  const allFF = path.join(folder, 'all-ff.gba');
  fs.writeFileSync(allFF, Buffer.alloc(16 * MiB, 0xff));
  const alreadyFixed = path.join(folder, 'fixed.gba');
  fs.writeFileSync(alreadyFixed, Buffer.alloc(16 * MiB, 0x42));
  // A 16 MiB image ending in 8 MiB of 0xFF, most of the rest a hole, a hundred times over.
  const padded = path.join(folder, 'padded.gba');
  fs.writeFileSync(padded, Buffer.alloc(0));
  fs.truncateSync(padded, 8 * MiB - 1);
  fs.appendFileSync(padded, Buffer.concat([Buffer.from([0x42]), Buffer.alloc(8 * MiB, 0xff)]));
  const collection = Array.from({ length: 100 }, (_, index) => {
    const file = path.join(folder, `padded-${String(index).padStart(3, '0')}.gba`);
    fs.linkSync(padded, file);
    return file;
  });
  const bigCollection = withMemory ? Array.from({ length: 300 }, (_, index) => {
    const file = path.join(folder, `all-ff-${String(index).padStart(3, '0')}.gba`);
    fs.linkSync(allFF, file);
    return file;
  }) : [];
  return { whole: allFF, fixed: alreadyFixed, collection, bigCollection,
    all: [allFF, alreadyFixed, padded, ...collection, ...bigCollection] };
}

// The cases CASES picks, for each engine, on each medium ({ name, folder }: its name as the lines
// give it, the one named tmpfs also holding the memory's files, and an empty folder on it), the
// pages side by side.
async function files(rounds, media, pageFiles) {
  const picked = (process.env.CASES ?? [...Object.keys(cases), 'memory'].join(' ')).split(/\s+/).filter(Boolean);
  const unknown = picked.filter((name) => !(name in cases) && name !== 'memory');
  if (unknown.length > 0) {
    console.error(`CASES: no case ${unknown.join(', ')}; the cases are ${Object.keys(cases).join(' ')} memory`);
    process.exit(2);
  }
  const written = media.map(({ name, folder }) => writeFiles(folder, name === 'tmpfs' && picked.includes('memory')));
  for (const name of enginesToTest()) {
    const engine = await engines[name]();
    const pages = await openPages(engine, pageFiles);
    let met = true;
    for (const [index, { name: medium }] of media.entries()) {
      for (const kase of Object.keys(cases).filter((kase) => picked.includes(kase))) {
        const count = Math.max(3, Math.round(rounds * cases[kase].share));
        met = await compare(engine, pages, medium, kase, written[index][kase], count) && met;
      }
    }
    const tmpfs = media.findIndex(({ name: medium }) => medium === 'tmpfs');
    for (const { page, use } of pages.slice(1).reverse()) {
      await use();
      await page.close();
    }
    const [{ page, file }] = pages;
    if (name === 'chromium' && tmpfs >= 0 && picked.includes('memory')) {
      await fixOnce(page, written[tmpfs].whole);
      const one = await memory(page);
      await fixOnce(page, written[tmpfs].bigCollection);
      const afterCollection = await memory(page);
      const grown = afterCollection.heap - one.heap;
      const held = grown <= memoryTarget;
      console.log(`${engine.name} ${engine.version}, tmpfs, memory after one 16 MiB image of 0xFF, then after a collection of ` +
        `300 of them, ${file}: JavaScript heap, DOM and ArrayBuffers ${one.heap.toFixed(1)} MiB, then ` +
        `${afterCollection.heap.toFixed(1)} MiB: ${grown >= 0 ? '+' : ''}${grown.toFixed(1)} MiB (target <= ${memoryTarget}: ` +
        `${held ? 'met' : 'missed'}); the renderer's resident memory ${one.resident.toFixed(0)} MiB, then ` +
        `${afterCollection.resident.toFixed(0)} MiB`);
      met = met && held;
    }
    await page.close();
    await engine.close();
    if (!met) process.exitCode = 1;
  }
  for (const file of written.flatMap(({ all }) => all)) fs.rmSync(file, { force: true });
}

// The card's images, picked at once in each page, cold: rounds of one fix each, the system's
// cache dropped before every one.
async function card(folder, stat, pages) {
  const files = fs.readdirSync(folder).filter((name) => name.endsWith('.gba')).sort().map((name) => path.join(folder, name));
  const bytesRead = () => Number(fs.readFileSync(stat, 'utf8').trim().split(/\s+/)[2]) * 512;
  const cold = () => spawnSync('sh', ['-c', 'sync && echo 3 >/proc/sys/vm/drop_caches'], { stdio: 'inherit' });
  const rounds = Number(process.env.CARD_ROUNDS ?? 3);
  for (const name of ['chromium', 'firefox'].filter((engine) => enginesToTest().includes(engine))) {
    const engine = await engines[name]();
    for (const pageFile of pages) {
      const page = await engine.open(pathToFileURL(path.resolve(pageFile)).href);
      await whenReady(page);
      await page.evaluate(watchReads);
      const times = [];
      const reads = [];
      for (let round = 0; round < rounds; round++) {
        cold();
        const before = bytesRead();
        times.push((await fixOnce(page, files)).ms);
        reads.push(bytesRead() - before);
      }
      console.log(`${name} ${engine.version}, ${pageFile}: ${files.length} images from the card: ` +
        `${(median(times) / 1000).toFixed(2)} s, ${(median(reads) / 1024).toFixed(0)} KiB read (medians of ${rounds}; ` +
        `s: ${times.map((t) => (t / 1000).toFixed(2)).join(' ')})`);
      await page.close();
    }
    await engine.close();
  }
}

if (process.argv[2] === '--card') {
  await card(process.argv[3], process.argv[4], process.argv.slice(5));
  process.exit();
}
{
  const split = process.argv.indexOf('--');
  const media = process.argv.slice(3, split).map((medium) => {
    const [, name, folder] = medium.match(/^([^=]*)=(.*)$/);
    return { name, folder };
  });
  await files(Number(process.argv[2]), media, process.argv.slice(split + 1));
  process.exit();
}
