// How long the web page takes to fix a 16 MiB image of 0xFF in each browser engine, from the
// file being set to its lines being drawn and the download offered, against the same engine just
// reading that file into an ArrayBuffer. node bench/web-page.mjs PAGE [ROUNDS]; run by bench/web
// (under xvfb-run, for WebKit). QUORVEL_ENGINES picks engines. Exits 1 when an engine misses the
// target.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { engines, enginesToTest } from '../tests/web/engines.mjs';
import { until, whenReady } from '../tests/web/harness.mjs';

const pagePath = path.resolve(process.argv[2] ?? 'build/web/quorvel.html');
const rounds = Number(process.argv[3] ?? 31);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-bench-'));
const image = path.join(folder, 'all-ff.gba');
fs.writeFileSync(image, Buffer.alloc(16 * 1024 * 1024, 0xff));

// Times taken in the page from the change event, which it sees when the file is set.
async function fixOnce(page) {
  await page.evaluate(() => {
    document.body.dataset.state = 'waiting';
    window.benchTimes = {};
    document.getElementById('file').addEventListener('change', () => { window.benchTimes.set = performance.now(); },
                                                     { capture: true, once: true });
    new MutationObserver((changes, observer) => {
      if (document.body.dataset.state === 'done') {
        observer.disconnect();
        // Shown: once the browser has drawn the lines, at the frame after they are in the page.
        requestAnimationFrame(() => setTimeout(() => { window.benchTimes.shown = performance.now(); }));
      }
    }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
  });
  await page.pick(image);
  await until(page, () => window.benchTimes.shown !== undefined);
  return page.evaluate(() => window.benchTimes.shown - window.benchTimes.set);
}

// The bare read: the same file from a second input, not the page's.
async function readOnce(page) {
  await page.pick(image, '#bench-file');
  return page.evaluate(async () => {
    const input = document.getElementById('bench-file');
    const start = performance.now();
    const bytes = await input.files[0].arrayBuffer();
    const took = performance.now() - start;
    if (bytes.byteLength !== 16 * 1024 * 1024) throw new Error('short read');
    input.value = '';
    return took;
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
for (const name of enginesToTest()) {
  const engine = await engines[name]();
  const page = await engine.open(pathToFileURL(pagePath).href);
  await whenReady(page);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-file';
    input.hidden = true;
    document.body.append(input);
  });
  const fixes = [];
  const reads = [];
  await fixOnce(page); // warm-up
  await readOnce(page);
  for (let round = 0; round < rounds; round++) {
    fixes.push(await fixOnce(page));
    reads.push(await readOnce(page));
  }
  const characters = await page.evaluate(() => document.getElementById('output').textContent.length);
  await page.close();
  await engine.close();
  // Each round's fix over the read just after it, so that the machine's drift falls out.
  const ratio = median(fixes.map((fix, round) => fix / reads[round]));
  console.log(`${name} ${engine.version}: 16 MiB of 0xFF (${characters} characters of lines): fix ${median(fixes).toFixed(1)} ms, ` +
              `bare read ${median(reads).toFixed(1)} ms, ratio ${ratio.toFixed(2)} (target <= 1.5); medians of ${rounds} paired rounds`);
  if (ratio > 1.5) process.exitCode = 1;
  console.log(`  fix ms: ${fixes.map((t) => t.toFixed(1)).join(' ')}`);
  console.log(`  read ms: ${reads.map((t) => t.toFixed(1)).join(' ')}`);
}
fs.rmSync(folder, { recursive: true, force: true });
