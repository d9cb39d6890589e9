// The web page in a real browser (Debian's Chromium, headless), compared with the command-line
// program on the same bytes: the lines, the exit status's meaning and the resulting file.
// QUORVEL_PAGE names the page, QUORVEL_EXE the program, QUORVEL_SCREENSHOT where to save a
// screenshot of the page after a fix (paths from the project's root, or absolute).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = fileURLToPath(new URL('../../', import.meta.url));
const pagePath = path.resolve(root, process.env.QUORVEL_PAGE ?? 'build/web/quorvel.html');
const tool = path.resolve(root, process.env.QUORVEL_EXE ?? 'build/test/quorvel');
// The README shows this one.
const screenshot = path.resolve(root, process.env.QUORVEL_SCREENSHOT ?? 'doc/web-page.png');
const MiB = 1024 * 1024;

let browser;
let folder;
let server;
let serverUrl;

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-page-'));
  // The README's sample, picked for the screenshot.
  const sample = new Uint8Array(1600).fill(0x42);
  sample.fill(0xff, 1000);
  fs.writeFileSync(path.join(folder, 'sample.gba'), sample);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  // The page alone, from 127.0.0.1, where the browser offers its private file system.
  const html = fs.readFileSync(pagePath);
  server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  serverUrl = `http://127.0.0.1:${server.address().port}/quorvel.html`;
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// An image of `body` bytes with no 0xFF at its end (but one inside), then `tail` bytes of 0xFF.
function image(body, tail) {
  const bytes = new Uint8Array(body + tail);
  for (let i = 0; i < body; i++) bytes[i] = (i * 7 + 1) % 255;
  if (body > 4) bytes[2] = 0xff;
  bytes.fill(0xff, body);
  return bytes;
}

// The command line on a copy of the bytes, named as given, run in that file's folder.
function commandLine(name, bytes) {
  const dir = fs.mkdtempSync(path.join(folder, 'cli-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(tool, [name], { cwd: dir, encoding: 'utf8', maxBuffer: 4 * MiB });
  return { out: run.stdout, status: run.status, bytes: new Uint8Array(fs.readFileSync(path.join(dir, name))) };
}

// A page that records every request and every error it meets.
async function openPage(url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  context.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (entry) => { if (entry.type() === 'error') errors.push(entry.text()); });
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  return {
    page, context, errors,
    // Requests other than for the page itself; a download of a fixed image is the page's own.
    foreign: () => requests.filter((u) => u !== url && !u.startsWith('blob:') && !u.startsWith('data:')),
  };
}

// Waits for the lines of the next file.
async function linesAfter(page, act) {
  await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
  await act();
  await page.waitForFunction(() => document.body.dataset.state === 'done', null, { timeout: 60000 });
  return page.evaluate(() => ({
    out: document.getElementById('output').textContent,
    message: document.getElementById('message').textContent,
    download: !document.getElementById('download').hidden,
  }));
}

async function downloaded(page, name) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), name);
  const saved = path.join(folder, `downloaded-${Date.now()}`);
  await download.saveAs(saved);
  return new Uint8Array(fs.readFileSync(saved));
}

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

test('a picked file gives the lines and the bytes the command line gives', async () => {
  const { page, context, errors, foreign } = await openPage(pathToFileURL(pagePath).href);
  for (const [name, bytes] of cases) {
    const expected = commandLine(name, bytes);
    const file = path.join(fs.mkdtempSync(path.join(folder, 'pick-')), name);
    fs.writeFileSync(file, bytes);
    const shown = await linesAfter(page, () => page.setInputFiles('#file', file));
    assert.equal(shown.out, expected.out, name);
    const changed = Buffer.compare(Buffer.from(expected.bytes), Buffer.from(bytes)) !== 0;
    assert.equal(shown.download, changed, `${name}: a download is offered exactly when bytes were cleared`);
    if (changed) {
      assert.deepEqual(await downloaded(page, name), expected.bytes, name);
    }
    assert.deepEqual(new Uint8Array(fs.readFileSync(file)), bytes, `${name}: the picked file is not written`);
  }
  await page.setViewportSize({ width: 360, height: 640 });
  await linesAfter(page, () => page.setInputFiles('#file', path.join(folder, 'sample.gba')));
  await page.screenshot({ path: screenshot, fullPage: true });
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign(), []);
  await context.close();
});

test('a dropped file is fixed; several dropped files fix the first; a drop that is no file says so', async () => {
  const { page, context, errors, foreign } = await openPage(pathToFileURL(pagePath).href);
  const drop = (files, text) => page.evaluate(([files, text]) => {
    const data = new DataTransfer();
    for (const [name, bytes] of files) data.items.add(new File([new Uint8Array(bytes)], name));
    if (text) data.setData('text/plain', text);
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, [files.map(([name, bytes]) => [name, [...bytes]]), text]);

  const first = image(300, 20);
  const expected = commandLine('first.gba', first);
  const one = await linesAfter(page, () => drop([['first.gba', first]]));
  assert.equal(one.out, expected.out);
  assert.deepEqual(await downloaded(page, 'first.gba'), expected.bytes);

  const several = await linesAfter(page, () => drop([['first.gba', first], ['second.gba', image(10, 3)]]));
  assert.equal(several.out, expected.out);
  assert.match(several.message, /only the first, first\.gba, is fixed/);

  const text = await linesAfter(page, () => drop([], 'some text'));
  assert.equal(text.out, '');
  assert.match(text.message, /not a file/);
  assert.equal(text.download, false);

  assert.deepEqual(errors, []);
  assert.deepEqual(foreign(), []);
  await context.close();
});

test('fixing in place writes only the cleared run of a file in the private file system', async () => {
  const { page, context, errors, foreign } = await openPage(serverUrl);
  assert.equal(await page.isVisible('#fix-in-place'), true);
  for (const [name, bytes] of [['in place.gba', image(5000, 700)], ['clean.gba', image(100, 0)], ['empty.gba', image(0, 0)]]) {
    const expected = commandLine(name, bytes);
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
    assert.deepEqual(new Uint8Array(result.bytes), expected.bytes, name);
    assert.equal(result.download, false, `${name}: nothing to download when the file itself is fixed`);
  }
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign(), []);
  await context.close();
});
