// How long the web page takes in each browser engine, against the same engine just reading what
// the page must read of the same files into ArrayBuffers, from the moment they are given to it
// to the page being done (its lines shown, its downloads offered), as the median of paired rounds
// in both orders:
//   - one 16 MiB image of 0xFF, against one read of the whole file (target: at most 1.25 times);
//   - one 16 MiB image already fixed, against one read of its last 64 KiB (at most 1.25 times);
//   - a collection of 100 images of 16 MiB each ending in 8 MiB of 0xFF, given at once, against
//     reading each one's last 8 MiB once, one after another (at most 1.25 times);
// and, in Chromium, the page's memory (its JavaScript heap, DOM and ArrayBuffers, read over CDP
// once garbage is collected, and the renderer's resident memory, the core's in it) after one
// 16 MiB image of 0xFF and after a collection of 300 of them, a card's worth (target: at most
// 64 MiB more).
// node bench/web-page.mjs PAGE [ROUNDS]; run by bench/web (under xvfb-run, for WebKit).
// QUORVEL_ENGINES picks engines. Exits 1 when an engine misses a target.
// node bench/web-page.mjs --list ROUNDS PAGE...: each page's time for each image of a collection
// of 250, 1,000, 2,000 and 3,000 tiny images picked at once (a card's worth is some 3,000 files),
// as the median of ROUNDS rounds each: for 2,000, at most 1.5 times its time for each of 250
// (target, for the first page), so that a long list costs no more for each entry than a short one.
// node bench/web-page.mjs --card FOLDER STAT PAGE...: each page, in Chromium and Firefox, fixing
// every image in FOLDER (a slow card's, bench/card.sh) picked at once, with nothing of them in the
// system's cache: the time and the bytes read from the card (STAT, its /sys/block/*/stat).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { engines, enginesToTest } from '../tests/web/engines.mjs';
import { until, whenReady } from '../tests/web/harness.mjs';

const MiB = 1024 * 1024;
if (process.argv[2] === '--card') {
  await card(process.argv[3], process.argv[4], process.argv.slice(5));
  process.exit();
}
if (process.argv[2] === '--list') {
  await list(Number(process.argv[3]), process.argv.slice(4));
  process.exit();
}
const pagePath = path.resolve(process.argv[2] ?? 'build/web/quorvel.html');
const rounds = Number(process.argv[3] ?? 31);
const collectionRounds = Math.max(3, Math.round(rounds / 4));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-bench-'));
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
const bigCollection = Array.from({ length: 300 }, (_, index) => {
  const file = path.join(folder, `all-ff-${String(index).padStart(3, '0')}.gba`);
  fs.linkSync(allFF, file);
  return file;
});

// Time taken in the page from the change event, which it sees when the files are set, to the
// page being done.
async function fixOnce(page, files) {
  await page.evaluate(() => {
    document.body.dataset.state = 'waiting';
    window.benchTimes = {};
    document.getElementById('file').addEventListener('change', () => { window.benchTimes.set = performance.now(); },
      { capture: true, once: true });
    new MutationObserver((changes, observer) => {
      if (document.body.dataset.state === 'done') {
        observer.disconnect();
        window.benchTimes.shown = performance.now();
      }
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  });
  await page.pick(files);
  await until(page, () => window.benchTimes.shown !== undefined, undefined, 600000);
  return page.evaluate(() => window.benchTimes.shown - window.benchTimes.set);
}

// The bare read: the same files from a second input, not the page's, from its change event:
// each file whole, or its last `fromEnd` bytes.
async function readOnce(page, files, fromEnd = Infinity) {
  await page.evaluate((fromEnd) => {
    const input = document.getElementById('bench-file');
    window.benchRead = null;
    input.addEventListener('change', async () => {
      const start = performance.now();
      for (const file of input.files) {
        const piece = fromEnd === null ? file : file.slice(Math.max(0, file.size - fromEnd));
        const bytes = await piece.arrayBuffer();
        if (bytes.byteLength !== piece.size) throw new Error('short read');
      }
      window.benchRead = performance.now() - start;
    }, { once: true });
  }, Number.isFinite(fromEnd) ? fromEnd : null);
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

// Paired rounds: each fix over the read next to it, so that the machine's drift falls out, in
// turn in one order and the other, so that neither gains from coming second (the files then in
// the system's cache, or the other's garbage not yet collected).
async function compare(page, label, files, fromEnd, count) {
  const fixes = [];
  const reads = [];
  await fixOnce(page, files);
  await readOnce(page, files, fromEnd);
  for (let round = 0; round < count; round++) {
    if (round % 2 === 0) {
      fixes.push(await fixOnce(page, files));
      reads.push(await readOnce(page, files, fromEnd));
    } else {
      reads.push(await readOnce(page, files, fromEnd));
      fixes.push(await fixOnce(page, files));
    }
  }
  // A few milliseconds are a few ticks of some browsers' clocks (Firefox and WebKit tell time to
  // the millisecond): there, the means of all rounds, in which the ticks even out.
  const short = median(reads) < 20;
  const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
  const ratio = short ? mean(fixes) / mean(reads) : median(fixes.map((fix, round) => fix / reads[round]));
  const met = ratio <= 1.25;
  const [fix, read, of] = short ? [mean(fixes), mean(reads), 'means'] : [median(fixes), median(reads), 'medians'];
  console.log(`  ${label}: fix ${fix.toFixed(1)} ms, bare read ${read.toFixed(1)} ms, ` +
    `ratio ${ratio.toFixed(2)} (target <= 1.25${met ? '' : ': missed'}); ${of} of ${count} paired rounds`);
  console.log(`    fix ms: ${ms(fixes)}`);
  console.log(`    read ms: ${ms(reads)}`);
  return met;
}

// The page's memory in MiB, once garbage is collected: over CDP, its JavaScript heap, its DOM
// (Blink's heap) and its ArrayBuffers; and the resident memory of the largest renderer process,
// which is the page's, the program's memory included.
async function memory(page) {
  const cdp = await page.playwright.context().newCDPSession(page.playwright);
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  const browser = await page.playwright.context().browser().newBrowserCDPSession();
  const { processInfo } = await browser.send('SystemInfo.getProcessInfo');
  await browser.detach();
  const resident = Math.max(...processInfo.filter((process) => process.type === 'renderer').map((process) => {
    const status = fs.readFileSync(`/proc/${process.id}/status`, 'utf8');
    return Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024;
  }));
  const heap = (usage.usedSize + (usage.embedderHeapUsedSize ?? 0) + (usage.backingStorageSize ?? 0)) / MiB;
  return { heap, resident };
}

for (const name of enginesToTest()) {
  const engine = await engines[name]();
  const page = await engine.open(pathToFileURL(pagePath).href);
  await whenReady(page);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.multiple = true;
    input.hidden = true;
    document.body.append(input);
  });
  console.log(`${name} ${engine.version}:`);
  let met = await compare(page, 'one 16 MiB image of 0xFF, against reading it whole', allFF, Infinity, rounds);
  met = await compare(page, 'one 16 MiB image already fixed, against reading its last 64 KiB', alreadyFixed, 64 * 1024, rounds) && met;
  met = await compare(page, '100 images of 16 MiB ending in 8 MiB of 0xFF, against reading the last 8 MiB of each',
    collection, 8 * MiB, collectionRounds) && met;
  if (name === 'chromium') {
    await fixOnce(page, allFF);
    const one = await memory(page);
    await fixOnce(page, bigCollection);
    const afterCollection = await memory(page);
    const grown = afterCollection.heap - one.heap;
    const held = grown <= 64;
    console.log(`  memory after one 16 MiB image of 0xFF, then after a collection of 300 of them: JavaScript heap, DOM and ` +
      `ArrayBuffers ${one.heap.toFixed(1)} MiB, then ${afterCollection.heap.toFixed(1)} MiB: ${grown >= 0 ? '+' : ''}${grown.toFixed(1)} MiB ` +
      `(target <= 64${held ? '' : ': missed'}); the renderer's resident memory ${one.resident.toFixed(0)} MiB, then ` +
      `${afterCollection.resident.toFixed(0)} MiB`);
    met = met && held;
  }
  await page.close();
  await engine.close();
  if (!met) process.exitCode = 1;
}
fs.rmSync(folder, { recursive: true, force: true });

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
      const times = [];
      const reads = [];
      for (let round = 0; round < rounds; round++) {
        cold();
        const before = bytesRead();
        times.push(await fixOnce(page, files));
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

// Collections of tiny images, each ending in a few bytes of 0xFF (so each has its download), picked
// at once: the page's time for each image, as the list grows.
async function list(rounds, pages) {
  const sizes = [250, 1000, 2000, 3000];
  // Short paths: WebKit's driver is given the files picked as keys to type, all in one call's
  // arguments, and 3,000 longer paths overflow its stack.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ql-'));
  const tiny = path.join(folder, 'tiny.gba');
  fs.writeFileSync(tiny, Buffer.concat([Buffer.alloc(200, 0x42), Buffer.alloc(56, 0xff)]));
  const files = Array.from({ length: Math.max(...sizes) }, (_, index) => {
    const file = path.join(folder, `${String(index).padStart(4, '0')}.gba`);
    fs.linkSync(tiny, file);
    return file;
  });
  for (const name of enginesToTest()) {
    const engine = await engines[name]();
    for (const [index, pageFile] of pages.entries()) {
      const page = await engine.open(pathToFileURL(path.resolve(pageFile)).href);
      await whenReady(page);
      console.log(`${name} ${engine.version}, ${pageFile}:`);
      // Once first, untimed: the first collection in a browser also pays for its start.
      await fixOnce(page, files.slice(0, sizes[0]));
      const each = {};
      for (const size of sizes) {
        const times = [];
        for (let round = 0; round < rounds; round++) times.push(await fixOnce(page, files.slice(0, size)));
        each[size] = median(times) / size;
        console.log(`  ${size} images: ${(median(times) / 1000).toFixed(2)} s, ${each[size].toFixed(2)} ms for each ` +
          `(median of ${rounds}; s: ${times.map((t) => (t / 1000).toFixed(2)).join(' ')})`);
      }
      const ratio = each[2000] / each[250];
      const met = ratio <= 1.5;
      console.log(`  for each image, 2,000 against 250: ${ratio.toFixed(2)}` +
        (index === 0 ? ` (target <= 1.5${met ? '' : ': missed'})` : ''));
      if (index === 0 && !met) process.exitCode = 1;
      await page.close();
    }
    await engine.close();
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
