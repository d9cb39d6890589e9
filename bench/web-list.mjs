// A card's worth of images on the web page in each browser engine: collections of 300, 1,000
// and 3,000 small images (1 KiB, each ending in 324 bytes of 0xFF, so each is fixed and has its
// download), given to the page in each way a person gives them:
//   - picked: chosen at once with the page's file input;
//   - folder: a folder of them chosen with "A whole folder";
//   - dropped: a folder of them dropped on the page;
// each timed from the pick (the input's change event, or the drop) to the frame after the page
// is done (its summary and list drawn), against the least a page can do with the same files: the
// same files picked afresh into a plain file input of the same page and each read whole, four at
// a time, from its change event. In each run, page's or bare reads', the latest that a timer due
// every 16 ms fired, and in Chromium the longest of its Long Tasks. Targets, for the first page:
// for 3,000 images the page's time at most 1.5 times the bare reads', in each way; in every run,
// no task longer than 100 ms and no timer more than 100 ms late.
// node bench/web-list.mjs ROUNDS PAGE...: run by bench/web (under xvfb-run, for WebKit). Each page
// is served from a server of its own on 127.0.0.1 (Chromium reads a dropped folder only in a page
// with an origin) and open beside the others, in its own tab (in WebKit, a window); in each round
// each page's run is paired with the bare reads in the same page, in one order and then the
// other. QUORVEL_ENGINES picks engines, LIST_SIZES the sizes (300 1000 3000), LIST_WAYS the ways
// (picked folder dropped). Exits 1 when the first page misses a target; the other pages are there
// to compare with.
//
// What each engine's driver can give: Chromium's picks a folder into the folder input and drops a
// real folder (over CDP, as a person's drag does). Firefox's and WebKit's can't give a folder: for
// "folder" the files are picked into an input of the bench's own and set on the page's folder
// input, its change told as the browser tells it (the files' paths then without the folder's
// name); for "dropped", a drop is made whose folder's entries, read in batches of 100 as the
// browsers give them, give those picked files.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { engines, enginesToTest } from '../tests/web/engines.mjs';
import { openBeside } from './pages.mjs';
import { serve, until, whenReady } from '../tests/web/harness.mjs';

const sizes = (process.env.LIST_SIZES ?? '300 1000 3000').split(/\s+/).filter(Boolean).map(Number);
const ways = (process.env.LIST_WAYS ?? 'picked folder dropped').split(/\s+/).filter(Boolean);
const targets = { ratio: 1.5, ratioAt: 3000, task: 100, timer: 100 };

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

// Installed in each page once: the bench's own inputs (for the bare reads, and for the files
// Firefox's and WebKit's drivers give as a folder), the Long Tasks seen, and `benchArm(start)`,
// which waits for what starts a run (an element's change, or a drop on the page), then times it
// to `benchEnd()`, with a timer due every 16 ms firing meanwhile. A task counts only from the run's
// start on: the one that tells of a pick begins with the browser taking the files (Chromium asks
// its browser process each file's type, one call after another), before the page is told of them.
function installBench() {
  for (const id of ['bench-file', 'bench-given']) {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = id;
    input.multiple = true;
    input.hidden = true;
    document.body.append(input);
  }
  window.benchTasks = [];
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    window.benchTaskObserver = new PerformanceObserver((list) => window.benchTasks.push(...list.getEntries()));
    window.benchTaskObserver.observe({ type: 'longtask' });
  }
  window.benchArm = (startsOn) => {
    const run = { start: null, end: null, late: 0, due: 0, timer: 0 };
    window.benchRun = run;
    const tick = () => {
      const now = performance.now();
      run.late = Math.max(run.late, now - run.due);
      run.due = now + 16;
      run.timer = setTimeout(tick, 16);
    };
    const target = startsOn === 'drop' ? window : document.getElementById(startsOn);
    target.addEventListener(startsOn === 'drop' ? 'drop' : 'change', () => {
      run.start = performance.now();
      run.due = run.start + 16;
      run.timer = setTimeout(tick, 16);
    }, { capture: true, once: true });
  };
  window.benchEnd = () => {
    const run = window.benchRun;
    run.end = performance.now();
    clearTimeout(run.timer);
    run.late = Math.max(run.late, run.end - run.due);
  };
  // The run's figures, once it has ended: its time, the latest timer, the longest task.
  window.benchFigures = () => {
    const run = window.benchRun;
    window.benchTasks.push(...(window.benchTaskObserver?.takeRecords() ?? []));
    const within = window.benchTasks.map((task) => Math.min(run.end, task.startTime + task.duration) - Math.max(run.start, task.startTime));
    window.benchTasks = [];
    return { ms: run.end - run.start, late: run.late, task: window.benchTaskObserver ? Math.max(0, ...within) : null };
  };
}

// The page's run: from the pick, or the drop, to the frame after it is done.
async function pageRun(entry, way, folder, files) {
  const { engine, page } = entry;
  await page.evaluate((way) => {
    document.body.dataset.state = 'waiting';
    window.benchArm({ picked: 'file', folder: 'folder', dropped: 'drop' }[way]);
    new MutationObserver((changes, observer) => {
      if (document.body.dataset.state !== 'done') return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = window.benchEnd;
        after.port2.postMessage(null);
      });
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  }, way);
  if (way === 'picked') {
    await page.pick(files);
  } else if (engine.name === 'chromium' && way === 'folder') {
    await page.pick(folder, '#folder');
  } else if (engine.name === 'chromium') {
    await drop(entry, folder);
  } else {
    await page.pick(files, '#bench-given');
    await page.evaluate(({ way, name }) => {
      const given = [...document.getElementById('bench-given').files];
      if (way === 'folder') {
        const input = document.getElementById('folder');
        const transfer = new DataTransfer();
        for (const file of given) transfer.items.add(file);
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
        return;
      }
      const fileEntry = (file) => ({ isFile: true, isDirectory: false, name: file.name, fullPath: `/${name}/${file.name}`,
        file: (done) => setTimeout(() => done(file)) });
      const folderEntry = { isFile: false, isDirectory: true, name, fullPath: `/${name}`,
        createReader() {
          let next = 0;
          return { readEntries(done) {
            const batch = given.slice(next, next + 100).map(fileEntry);
            next += batch.length;
            setTimeout(() => done(batch));
          } };
        } };
      const event = new Event('drop', { bubbles: true, cancelable: true });
      const item = { kind: 'file', webkitGetAsEntry: () => folderEntry, getAsFile: () => null };
      Object.defineProperty(event, 'dataTransfer', { value: { items: [item] } });
      document.getElementById('drop').dispatchEvent(event);
    }, { way, name: path.basename(folder) });
  }
  await until(page, () => window.benchRun.end !== null, undefined, 900000);
  return page.evaluate(() => {
    document.getElementById('bench-given').value = '';
    return window.benchFigures();
  });
}

// A real drop of the folder on the page, as a person's drag gives it, over CDP.
async function drop({ cdp }, folder) {
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  const at = { x: 20, y: 20 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
}

// The bare reads: the same files picked into a plain input, each read whole, four at a time (and
// no more: asking a File its size costs Chromium and WebKit a call to the system).
async function bareRun({ page }, files) {
  await page.evaluate(() => {
    const input = document.getElementById('bench-file');
    window.benchArm('bench-file');
    input.addEventListener('change', async () => {
      const picked = [...input.files];
      let next = 0;
      const readInTurn = async () => {
        for (let index = next++; index < picked.length; index = next++) {
          await picked[index].arrayBuffer();
        }
      };
      await Promise.all(Array.from({ length: 4 }, readInTurn));
      window.benchEnd();
    }, { once: true });
  });
  await page.pick(files, '#bench-file');
  await until(page, () => window.benchRun.end !== null, undefined, 900000);
  return page.evaluate(() => {
    document.getElementById('bench-file').value = '';
    return window.benchFigures();
  });
}

// Opens each page, served from its folder, beside the others (bench/pages.mjs).
async function openPages(engine, pageFiles) {
  const pages = [];
  for (const file of pageFiles) {
    const server = await serve(path.dirname(path.resolve(file)));
    const url = server.url + encodeURIComponent(path.basename(file));
    const { page, use } = await openBeside(engine, url, pages);
    await whenReady(page);
    await page.evaluate(installBench);
    const cdp = engine.name === 'chromium' ? await page.playwright.context().newCDPSession(page.playwright) : null;
    pages.push({ engine, file, page, use, server, cdp });
  }
  return pages;
}

// Folders of the images, one for each size, of short paths: WebKit's driver is given the files
// picked as keys to type, all in one call's arguments, and 3,000 longer paths overflow its stack.
function writeFolders() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ql-'));
  const image = path.join(root, 'image');
  fs.writeFileSync(image, Buffer.concat([Buffer.alloc(700, 0x42), Buffer.alloc(324, 0xff)]));
  const folders = {};
  for (const size of sizes) {
    const folder = path.join(root, String(size));
    fs.mkdirSync(folder);
    const files = Array.from({ length: size }, (_, index) => {
      const file = path.join(folder, `${String(index).padStart(4, '0')}.gba`);
      fs.linkSync(image, file);
      return file;
    });
    folders[size] = { folder, files };
  }
  return { root, folders };
}

const seconds = (ms) => (ms / 1000).toFixed(2);
const late = (ms) => (ms === null ? '-' : ms.toFixed(0));

const unknown = ways.filter((way) => !['picked', 'folder', 'dropped'].includes(way));
if (unknown.length > 0) {
  console.error(`LIST_WAYS: no way ${unknown.join(', ')}; the ways are picked folder dropped`);
  process.exit(2);
}
const rounds = Number(process.argv[2]);
const pageFiles = process.argv.slice(3);
const { root, folders } = writeFolders();
for (const name of enginesToTest()) {
  const engine = await engines[name]();
  const pages = await openPages(engine, pageFiles);
  // Each page once first, untimed: the first collection in a page also pays for its start.
  for (const entry of pages) {
    await entry.use();
    await pageRun(entry, 'picked', folders[sizes[0]].folder, folders[sizes[0]].files);
    await bareRun(entry, folders[sizes[0]].files);
  }
  for (const size of sizes) {
    for (const way of ways) {
      const { folder, files } = folders[size];
      const runs = pages.map(() => ({ page: [], bare: [] }));
      for (let round = 0; round < rounds; round++) {
        for (const [index, entry] of pages.entries()) {
          await entry.use();
          if (round % 2 === 0) {
            runs[index].page.push(await pageRun(entry, way, folder, files));
            runs[index].bare.push(await bareRun(entry, files));
          } else {
            runs[index].bare.push(await bareRun(entry, files));
            runs[index].page.push(await pageRun(entry, way, folder, files));
          }
        }
      }
      for (const [index, { file }] of pages.entries()) {
        const { page, bare } = runs[index];
        const ratio = median(page.map((run, round) => run.ms / bare[round].ms));
        const worst = (runsOf, key) => (runsOf[0][key] === null ? null : Math.max(...runsOf.map((run) => run[key])));
        const task = worst(page, 'task');
        const timer = worst(page, 'late');
        const misses = [
          size === targets.ratioAt && ratio > targets.ratio ? `ratio > ${targets.ratio}` : null,
          task !== null && task > targets.task ? `a task > ${targets.task} ms` : null,
          timer > targets.timer ? `a timer > ${targets.timer} ms late` : null,
        ].filter(Boolean);
        const verdict = index > 0 ? 'not counted: a page to compare with'
          : misses.length > 0 ? `missed: ${misses.join(', ')}` : 'met';
        console.log(`${engine.name} ${engine.version}, ${size} images ${way}, ${file}: page ${seconds(median(page.map((run) => run.ms)))} s, ` +
          `bare reads ${seconds(median(bare.map((run) => run.ms)))} s, ratio ${ratio.toFixed(2)}; longest task ${late(task)} ms ` +
          `(bare reads ${late(worst(bare, 'task'))} ms), latest timer ${late(timer)} ms (bare reads ${late(worst(bare, 'late'))} ms) ` +
          `(${verdict}); medians and the worst of ${rounds} paired rounds`);
        console.log(`  ${engine.name}, ${size} ${way}, ${file}, each round: page s ${page.map((run) => seconds(run.ms)).join(' ')}; ` +
          `bare reads s ${bare.map((run) => seconds(run.ms)).join(' ')}; longest task ms ${page.map((run) => late(run.task)).join(' ')}; ` +
          `latest timer ms ${page.map((run) => late(run.late)).join(' ')}`);
        if (index === 0 && misses.length > 0) process.exitCode = 1;
      }
    }
  }
  for (const { page, use, server } of pages.slice().reverse()) {
    await use();
    await page.close();
    await server.close();
  }
  await engine.close();
}
fs.rmSync(root, { recursive: true, force: true });
