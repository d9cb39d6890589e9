// How long the web page takes to fix a 16 MiB image of 0xFF, from the file being set to its
// lines being drawn, against the same browser just reading that file into an ArrayBuffer.
// node bench/web-page.mjs PAGE [ROUNDS]; run by bench/web.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../tests/web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const page_path = path.resolve(process.argv[2] ?? 'build/web/quorvel.html');
const rounds = Number(process.argv[3] ?? 15);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-bench-'));
const image = path.join(folder, 'all-ff.gba');
fs.writeFileSync(image, Buffer.alloc(16 * 1024 * 1024, 0xff));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(pathToFileURL(page_path).href);
await page.waitForFunction(() => document.body.dataset.state === 'ready');

// Times taken from the change event, which the page sees when the file is set.
async function fixOnce() {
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
  await page.setInputFiles('#file', image);
  await page.waitForFunction(() => window.benchTimes.shown !== undefined, null, { timeout: 60000 });
  return page.evaluate(() => window.benchTimes.shown - window.benchTimes.set);
}

async function readOnce() {
  await page.setInputFiles('#bench-file', image);
  return page.evaluate(async () => {
    const file = document.getElementById('bench-file').files[0];
    const start = performance.now();
    const bytes = await file.arrayBuffer();
    const took = performance.now() - start;
    if (bytes.byteLength !== 16 * 1024 * 1024) throw new Error('short read');
    return took;
  });
}

// A second file input, not the page's, to read the same file without fixing it.
await page.evaluate(() => {
  const extra = document.createElement('input');
  extra.type = 'file';
  extra.id = 'bench-file';
  extra.hidden = true;
  document.body.append(extra);
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixes = [];
const reads = [];
await fixOnce();  // warm-up
await readOnce();
for (let round = 0; round < rounds; round++) {
  fixes.push(await fixOnce());
  reads.push(await readOnce());
}
const lines = await page.evaluate(() => document.getElementById('output').textContent.length);
await browser.close();
fs.rmSync(folder, { recursive: true, force: true });

const fix = median(fixes);
const read = median(reads);
console.log(`16 MiB of 0xFF (${lines} characters of lines): fix ${fix.toFixed(1)} ms, bare read ${read.toFixed(1)} ms, ` +
            `ratio ${(fix / read).toFixed(2)} (target <= 1.5); medians of ${rounds} rounds`);
console.log(`fix ms: ${fixes.map((t) => t.toFixed(1)).join(' ')}`);
console.log(`read ms: ${reads.map((t) => t.toFixed(1)).join(' ')}`);
