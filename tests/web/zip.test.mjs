// A card's worth in one zip: 300 images of 16 MiB, picked at once from sparse files (which take
// no room), fixed by the page and saved through its "Download all fixed files" link in each
// engine, a zip of over 4 GiB. unzip -t and Python's zipfile must accept it, every entry must be
// the command line's bytes for its image, and the browser's resident memory (all its processes)
// may rise by at most 512 MiB while the zip is made and saved, in Chromium and Firefox (WebKit's
// rise is printed). Most images end in 600 0xFF; every tenth ends in 8 MiB of them, as an image
// padded to its cartridge's size does, so that the zip holds megabytes of zeros too.
// QUORVEL_ZIP_IMAGES sets another number of images.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

import { engines, enginesToTest, processesBelow } from './engines.mjs';
import { collectionAfter, MiB, pagePath, scratchFolder, toolPath, whenReady } from './harness.mjs';

const count = Number(process.env.QUORVEL_ZIP_IMAGES ?? 300);
const size = 16 * MiB;
const runOf = (index) => (index % 10 === 9 ? 8 * MiB : 600);

// The resident memory of every process below this one, in MiB: the browser's, all of them.
function browserResidentMiB() {
  let kib = 0;
  for (const pid of processesBelow()) {
    try {
      kib += Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

// A program's status and output, without holding up the others meanwhile.
function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.stderr.on('data', (data) => { output += data; });
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, output }));
  });
}

let folder;
let images;
// Each image's fixed bytes, as the command line left them: { name: [length, CRC-32] }, once for
// every engine, in a file for Python.
let expected;

before(() => {
  folder = scratchFolder();
  const card = path.join(folder, 'card');
  const fixed = path.join(folder, 'fixed');
  fs.mkdirSync(card);
  fs.mkdirSync(fixed);
  images = [];
  for (let index = 0; index < count; index++) {
    const name = `game ${String(index).padStart(3, '0')}.gba`;
    const head = Buffer.from(`${name}: `.repeat(200));
    const run = runOf(index);
    for (const where of [card, fixed]) {
      const descriptor = fs.openSync(path.join(where, name), 'w');
      fs.writeSync(descriptor, head, 0, head.length, 0);
      fs.writeSync(descriptor, Buffer.alloc(run, 0xff), 0, run, size - run);
      fs.closeSync(descriptor);
    }
    const fix = spawnSync(toolPath, [name], { cwd: fixed, encoding: 'utf8' });
    assert.equal(fix.status, 0, fix.stdout);
    images.push(path.join(card, name));
  }
  const bytes = {};
  for (const name of fs.readdirSync(fixed)) {
    const data = fs.readFileSync(path.join(fixed, name));
    bytes[name] = [data.length, zlib.crc32(data)];
  }
  expected = path.join(folder, 'expected.json');
  fs.writeFileSync(expected, JSON.stringify(bytes));
});
after(() => fs.rmSync(folder, { recursive: true, force: true }));

for (const engineName of enginesToTest()) {
  describe(engineName, () => {
    let engine;
    before(async () => { engine = await engines[engineName](); });
    after(async () => { await engine?.close(); });

    test(`the zip of ${count} fixed images of 16 MiB`, async (t) => {
      const page = await engine.open(pathToFileURL(pagePath).href);
      let zip = null;
      try {
        await whenReady(page);
        const shown = await collectionAfter(page, () => page.pick(images));
        assert.equal(shown.summary, `${count} of ${count} done: ${count} fixed, 0 already ok, 0 not fixed`);

        const before = browserResidentMiB();
        let peak = before;
        const sampler = setInterval(() => { peak = Math.max(peak, browserResidentMiB()); }, 200);
        const started = Date.now();
        try {
          zip = await page.downloadToFile('#download-all', undefined, 20 * 60000);
        } finally {
          clearInterval(sampler);
        }
        const took = (Date.now() - started) / 1000;
        const rise = peak - before;
        t.diagnostic(`${engineName}: a zip of ${fs.statSync(zip).size} bytes in ${took.toFixed(1)} s; the browser's resident ` +
          `memory ${before.toFixed(0)} MiB before, at most ${peak.toFixed(0)} MiB while making and saving it (+${rise.toFixed(0)} MiB)`);
        if (engineName !== 'webkit') assert.ok(rise <= 512, `the browser's memory rose by ${rise.toFixed(0)} MiB`);

        // unzip -t and Python's zipfile, side by side.
        const [unzip, check] = await Promise.all([run('unzip', ['-tq', zip]), run('python3', ['-c', `
import json, sys, zipfile
archive, expected = sys.argv[1], json.load(open(sys.argv[2]))
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    assert bad is None, f"{bad} is damaged"
    names = sorted(z.namelist())
    assert names == sorted(expected), names[:5]
    for info in z.infolist():
        assert [info.file_size, info.CRC] == expected[info.filename], info.filename
print(len(names), "entries, each the command line's bytes")
`, zip, expected])]);
        assert.equal(unzip.status, 0, `unzip -t: ${unzip.output}`);
        assert.equal(check.status, 0, `zipfile: ${check.output}`);
        t.diagnostic(check.output.trim());
      } finally {
        if (zip) fs.rmSync(zip, { force: true });
        await page.close();
      }
    });
  });
}
