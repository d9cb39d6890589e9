// What the page's tests share: the files under test, sample images, the command-line program run
// on the same bytes, a small web server, and waiting for the page.
// QUORVEL_PAGE names the page, QUORVEL_SITE the hosted copy's folder, QUORVEL_EXE the program
// (paths from the project's root, or absolute).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
export const pagePath = path.resolve(root, process.env.QUORVEL_PAGE ?? 'build/web/quorvel.html');
export const sitePath = path.resolve(root, process.env.QUORVEL_SITE ?? 'build/web/site');
export const toolPath = path.resolve(root, process.env.QUORVEL_EXE ?? 'build/test/quorvel');
export const MiB = 1024 * 1024;

export function scratchFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-page-'));
}

// An image of `body` bytes with no 0xFF at its end (but one inside), then `tail` bytes of 0xFF.
export function image(body, tail) {
  const bytes = new Uint8Array(body + tail);
  for (let i = 0; i < body; i++) bytes[i] = (i * 7 + 1) % 255;
  if (body > 4) bytes[2] = 0xff;
  bytes.fill(0xff, body);
  return bytes;
}

// The README's sample: 1000 bytes of 'B', then 600 bytes of 0xFF.
export function sample() {
  const bytes = new Uint8Array(1600).fill(0x42);
  bytes.fill(0xff, 1000);
  return bytes;
}

// Writes the bytes under this name in a folder of its own and returns the file's path.
export function fileOf(folder, name, bytes) {
  const file = path.join(fs.mkdtempSync(path.join(folder, 'file-')), name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The command line on a copy of the bytes, named as given, run in that file's folder.
export function commandLine(folder, name, bytes) {
  const file = fileOf(folder, name, bytes);
  const run = spawnSync(toolPath, [name], { cwd: path.dirname(file), encoding: 'utf8', maxBuffer: 4 * MiB });
  return { out: run.stdout, status: run.status, bytes: new Uint8Array(fs.readFileSync(file)) };
}

export function sameBytes(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json' };

// Serves a folder from 127.0.0.1, where the browser counts the page as a secure context. Every
// request is logged.
export async function serve(folder) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/\/$/, '/index.html');
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-cache' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Polls the page until fn(arg) is true. With `progress`, a function of the page whose answer
// changes as the page gets on, the time runs from the last change: a busy machine may take long
// over a large collection, and only a page that has stopped getting on fails.
export async function until(page, fn, arg, timeout = 60000, progress = null) {
  let deadline = Date.now() + timeout;
  let last = progress && await page.evaluate(progress);
  while (!(await page.evaluate(fn, arg))) {
    const now = progress && await page.evaluate(progress);
    if (now !== last) {
      last = now;
      deadline = Date.now() + timeout;
    } else if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${fn}${progress ? `, with no change in ${timeout / 1000} s of ${last}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export const whenReady = (page) => until(page, () => document.body.dataset.state === 'ready');

// What the page shows once it has dealt with what `act` gives it.
export async function shownAfter(page, act) {
  await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
  await act();
  await until(page, () => document.body.dataset.state === 'done');
  return page.evaluate(() => {
    const link = document.getElementById('download');
    return {
      out: document.getElementById('output').textContent,
      message: document.getElementById('message').textContent,
      announcement: document.getElementById('announcement').textContent,
      download: !link.hidden,
      href: link.getAttribute('href'),
      name: link.download,
    };
  });
}

// Requests that are not for the page's own files (a download made in the page is its own).
export function foreign(requests, own) {
  return requests.filter((url) => !own(url) && !url.startsWith('blob:') && !url.startsWith('data:'));
}

// What the page shows of a collection once it has dealt with what `act` gives it: the summary,
// the note on files left alone, whether the zip is offered, and each entry of the list.
export async function collectionAfter(page, act) {
  await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
  await act();
  await until(page, () => document.body.dataset.state === 'done', undefined, 60000,
    () => document.getElementById('summary').textContent);
  return page.evaluate(() => ({
    summary: document.getElementById('summary').textContent,
    leftAlone: document.getElementById('left-alone').textContent,
    announcement: document.getElementById('announcement').textContent,
    message: document.getElementById('message').textContent,
    zip: !document.getElementById('download-all').hidden,
    notFixed: document.getElementById('not-fixed').hidden ? null : {
      text: document.getElementById('not-fixed').textContent,
      links: [...document.querySelectorAll('#not-fixed a')].map((link) => document.querySelector(link.getAttribute('href'))?.dataset.path),
    },
    entries: [...document.querySelectorAll('#results > li')].map((item) => {
      const link = item.querySelector('a');
      return {
        path: item.dataset.path,
        status: Number(item.dataset.status),
        out: item.querySelector('pre').textContent,
        outcome: item.querySelector('.outcome').textContent,
        href: link ? link.getAttribute('href') : null,
        name: link ? link.download : null,
      };
    }),
  }));
}

// The entries of a zip file as { path: bytes }, after `unzip -t` has found it sound.
export function unzipped(folder, bytes) {
  const work = fs.mkdtempSync(path.join(folder, 'zip-'));
  const zip = path.join(work, 'fixed.zip');
  fs.writeFileSync(zip, bytes);
  const test = spawnSync('unzip', ['-t', zip], { encoding: 'utf8' });
  if (test.status !== 0) throw new Error(`unzip -t: ${test.stdout}${test.stderr}`);
  const into = path.join(work, 'files');
  const extract = spawnSync('unzip', ['-q', zip, '-d', into], { encoding: 'utf8' });
  if (extract.status !== 0) throw new Error(`unzip: ${extract.stdout}${extract.stderr}`);
  const entries = {};
  const walk = (dir, prefix) => {
    for (const name of fs.readdirSync(dir)) {
      const file = path.join(dir, name);
      if (fs.statSync(file).isDirectory()) walk(file, `${prefix}${name}/`);
      else entries[prefix + name] = new Uint8Array(fs.readFileSync(file));
    }
  };
  walk(into, '');
  return entries;
}

// Drops folders and files, given as { name: bytes or { name: ... } }, as the browser gives a drop
// of them: entries to walk, named as given, whatever the name; a file given as null can't be
// read, and one given as { image: [body, tail] } is image(body, tail), made in the page (too large
// to send there), with `held: true` given only once window.quorvelTestLetGo() is called. No script
// can make a real dropped folder, so these are entries made in the page that behave as the
// browser's do, and note in window.quorvelTestRead every file whose contents were asked for.
export function dropTree(page, tree) {
  const plain = (node) => (node === null || node.image ? node : node instanceof Uint8Array ? [...node]
    : Object.fromEntries(Object.entries(node).map(([name, child]) => [name, plain(child)])));
  return page.evaluate((tree) => {
    window.quorvelTestRead = [];
    const held = new Promise((resolve) => { window.quorvelTestLetGo = resolve; });
    const entry = (fullPath, node, name) => {
      if (node === null) {
        return { isFile: true, isDirectory: false, name, fullPath,
          file(done, fail) { window.quorvelTestRead.push(fullPath); fail(new DOMException('gone', 'NotFoundError')); } };
      }
      if (node.image) {
        const [body, tail] = node.image;
        const bytes = new Uint8Array(body + tail);
        for (let i = 0; i < body; i++) bytes[i] = (i * 7 + 1) % 255;
        if (body > 4) bytes[2] = 0xff;
        bytes.fill(0xff, body);
        const file = () => new File([bytes], name);
        return { isFile: true, isDirectory: false, name, fullPath,
          file(done) {
            window.quorvelTestRead.push(fullPath);
            if (node.held) held.then(() => done(file()));
            else done(file());
          },
          asFile: file };
      }
      if (!Array.isArray(node)) {
        return {
          isFile: false, isDirectory: true, name, fullPath,
          createReader() {
            let given = false;
            return { readEntries(done) {
              done(given ? [] : Object.entries(node).map(([child, value]) => entry(`${fullPath}/${child}`, value, child)));
              given = true;
            } };
          },
        };
      }
      const file = () => new File([new Uint8Array(node)], name);
      return { isFile: true, isDirectory: false, name, fullPath, file(done) { window.quorvelTestRead.push(fullPath); done(file()); },
        asFile: file };
    };
    const items = Object.entries(tree).map(([name, node]) => {
      const made = entry(`/${name}`, node, name);
      return { kind: 'file', webkitGetAsEntry: () => made, getAsFile: () => (made.isFile ? made.asFile() : null) };
    });
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { items } });
    document.getElementById('drop').dispatchEvent(event);
  }, plain(tree));
}

// axe-core's violations in the page as it is now.
let axeSource;
export async function axeViolations(page) {
  axeSource ??= fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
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
