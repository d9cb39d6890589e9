// The hosted copy (build/web/site/) served from 127.0.0.1 in Chromium: installable, kept by its
// service worker after the first visit, still fixing files once the server has stopped, and
// replaced by the next release for a visitor who comes back; once installed, where files opened
// with it and shared to it go.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { engines, enginesToTest } from './engines.mjs';
import {
  axeViolations, collectionAfter, commandLine, fileOf, foreign, image, MiB, sameBytes, sample, scratchFolder, serve, shownAfter,
  sitePath, until, unzipped, whenReady,
} from './harness.mjs';

const ownFiles = ['', 'index.html', 'manifest.webmanifest', 'sw.js', 'icon-192.png', 'icon-512.png'];

let engine;
let folder;

before(async () => {
  folder = scratchFolder();
  engine = await engines.chromium({ profile: true });
});
after(async () => {
  await engine?.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

test('installable, then offline: the service worker keeps the page, which still fixes a file', async () => {
  const server = await serve(sitePath);
  const page = await engine.open(server.url);
  try {
    await whenReady(page);
    // The first visit installs the service worker, which takes the page over.
    await until(page, () => navigator.serviceWorker.controller !== null);
    const cdp = await page.playwright.context().newCDPSession(page.playwright);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);

    await page.playwright.reload();
    await whenReady(page);
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true,
      'the service worker controls the page after the first visit');

    await server.close();
    await page.playwright.reload();
    await whenReady(page);
    const expected = commandLine(folder, 'sample.gba', sample());
    const shown = await shownAfter(page, () => page.pick(fileOf(folder, 'sample.gba', sample())));
    assert.equal(shown.out, expected.out);
    assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes));

    assert.deepEqual(await page.errors(), []);
    const own = (url) => ownFiles.some((name) => url === server.url + name);
    assert.deepEqual(foreign(await page.requests(), own), [], 'requests beyond the site');
    assert.deepEqual(server.requests.filter((url) => !ownFiles.includes(url.slice(1))), [],
      'requests the server had for other files');
  } finally {
    await page.close();
    await server.close();
  }
});

// Serves a folder with Python's http.server, as many people would put a site up: it sends each
// file's time as Last-Modified and no Cache-Control, so the browser keeps what it fetched for a
// while of its own choosing, and answers If-Modified-Since by the file's time.
async function pythonServer(folder, port) {
  const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', folder],
    { stdio: 'ignore' });
  for (let tries = 0; ; tries++) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (up) break;
    if (tries > 100) throw new Error('http.server did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return { close: () => new Promise((resolve) => { server.on('exit', resolve); server.kill(); }) };
}

// A release of the site, as a rebuild with another version makes it: the page shows that
// version, and the service worker, which names it, keeps a cache of another name. Every file
// dated as given.
function release(folder, version, date) {
  fs.cpSync(sitePath, folder, { recursive: true });
  const [shown, opening, current] = fs.readFileSync(path.join(folder, 'index.html'), 'utf8').match(/(id="version"[^>]*>)([^<]*)</);
  for (const name of ['index.html', 'sw.js']) {
    const file = path.join(folder, name);
    let text = fs.readFileSync(file, 'utf8').replaceAll(shown, `${opening}${version}<`)
      .replace(`const version = '${current}';`, `const version = '${version}';`);
    if (name === 'sw.js') text = text.replace(/const cacheName = ([`'])quorvel-[^ '`]*/, `const cacheName = $1quorvel-${version}`);
    fs.writeFileSync(file, text);
  }
  for (const name of fs.readdirSync(folder)) fs.utimesSync(path.join(folder, name), date, date);
}

test('a visitor who comes back has the next release by the second visit after it, in the language chosen before', async () => {
  const day = 24 * 60 * 60 * 1000;
  const first = path.join(folder, 'release-1');
  const next = path.join(folder, 'release-2');
  // Both long ago, so that the browser takes its copy of the first for fresh a long while yet.
  release(first, '1.0.0', new Date(Date.now() - 400 * day));
  release(next, '1.0.1', new Date(Date.now() - 300 * day));
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
  const url = `http://127.0.0.1:${port}/`;
  const shownVersion = (page) => page.evaluate(() => document.getElementById('version').textContent);
  // One visit: the page opened, `act` done in it, then closed once `settled` holds in it (or
  // after a few seconds, which leave the service worker time to look for a new release).
  // Resolves with the version the page showed, its update line and its language.
  async function visit(settled, act = async () => {}) {
    const page = await engine.open(url);
    try {
      await whenReady(page);
      await until(page, () => navigator.serviceWorker.controller !== null);
      await act(page);
      if (settled) {
        await until(page, settled, undefined, 30000).catch(() => {});
      } else {
        await new Promise((resolve) => setTimeout(resolve, 3000));
      }
      return { version: await shownVersion(page), update: await page.evaluate(() => document.getElementById('update').textContent),
        language: await page.evaluate(() => document.documentElement.lang) };
    } finally {
      await page.close();
    }
  }

  let server = await pythonServer(first, port);
  try {
    // The visitor chooses German once: every visit after it is in German, the note on the next
    // release too.
    const german = (page) => page.evaluate(() => {
      const menu = document.getElementById('language');
      menu.value = 'de';
      menu.dispatchEvent(new Event('change', { bubbles: true }));
    });
    assert.deepEqual(await visit(undefined, german), { version: '1.0.0', update: '', language: 'de' });
    assert.deepEqual(await visit(), { version: '1.0.0', update: '', language: 'de' });
    await server.close();
    server = await pythonServer(next, port);
    // The first visit after the release still shows the page it kept, and says when the next
    // release has taken over; the second shows that release.
    const visits = [await visit(() => document.getElementById('update').textContent !== ''), await visit()];
    const updateReady = JSON.parse(fs.readFileSync(new URL('../../web/lang/de.json', import.meta.url), 'utf8')).updateReady;
    assert.deepEqual(visits, [
      { version: '1.0.0', update: updateReady.replace('{version}', '1.0.1'), language: 'de' },
      { version: '1.0.1', update: '', language: 'de' },
    ]);
  } finally {
    await server.close();
  }
});

test('two releases side by side on one site both open offline once visited', async () => {
  const site = path.join(folder, 'side-by-side');
  release(path.join(site, 'old'), '1.0.0', new Date());
  release(path.join(site, 'new'), '1.0.1', new Date());
  const server = await serve(site);
  const shownVersion = async (where) => {
    const page = await engine.open(`${server.url}${where}/`);
    try {
      await whenReady(page);
      await until(page, () => navigator.serviceWorker.controller !== null);
      return await page.evaluate(() => document.getElementById('version').textContent);
    } finally {
      await page.close();
    }
  };
  try {
    assert.equal(await shownVersion('old'), '1.0.0');
    assert.equal(await shownVersion('new'), '1.0.1');
    await server.close();
    assert.deepEqual([await shownVersion('old'), await shownVersion('new')], ['1.0.0', '1.0.1'], 'offline, each folder its own release');
  } finally {
    await server.close();
  }
});

// What the page shows once it has dealt with files handed to it as it opens (a share or a
// launch), `act` having started it: the page may still be loading when `act` resolves.
async function handedAfter(page, act, collection) {
  await act();
  await page.playwright.waitForFunction(() => document.body?.dataset.state === 'done', null, { timeout: 60000 });
  // What it shows now: done again as soon as it is asked.
  const now = () => page.evaluate(() => { document.body.dataset.state = 'done'; });
  return collection ? collectionAfter(page, now) : shownAfter(page, now);
}

// A collection's entries checked against the command line on the same bytes, each downloaded
// where it offers its fixed image, and the zip when two or more do; `inPlace` names the files
// fixed in place, which have no download.
async function expectCollection(page, shown, given, inPlace = []) {
  const expected = Object.fromEntries(given.filter(([name]) => /\.gba$/i.test(name))
    .map(([name, bytes]) => [name, commandLine(folder, name, bytes)]));
  const order = Object.keys(expected).sort((one, other) => (one < other ? -1 : one > other ? 1 : 0));
  assert.deepEqual(shown.entries.map((entry) => entry.path), order, 'the .gba files, in path order');
  const downloaded = {};
  for (const [index, entry] of shown.entries.entries()) {
    const { out, status, bytes } = expected[entry.path];
    assert.equal(entry.out, out, entry.path);
    assert.equal(entry.status, status, entry.path);
    const offered = !inPlace.includes(entry.path) && !sameBytes(bytes, given.find(([name]) => name === entry.path)[1]);
    assert.equal(entry.href !== null, offered, `${entry.path}: a download exactly when a copy was fixed`);
    if (offered) {
      const saved = await page.download(`#results > li:nth-child(${index + 1}) a`);
      assert.equal(saved.name, entry.path);
      assert.ok(sameBytes(saved.bytes, bytes), `${entry.path} downloaded`);
      downloaded[entry.path] = bytes;
    }
  }
  assert.equal(shown.zip, Object.keys(downloaded).length >= 2, 'the zip exactly when two or more copies were fixed');
  if (shown.zip) {
    const zip = unzipped(folder, (await page.download('#download-all')).bytes);
    assert.deepEqual(Object.keys(zip).sort(), Object.keys(downloaded).sort(), 'the zip holds the fixed copies');
    for (const [name, bytes] of Object.entries(downloaded)) assert.ok(sameBytes(zip[name], bytes), `${name} in the zip`);
  }
  return expected;
}

// What the service worker answers a page of the site that asks for the share of this number: the
// names of its files, or null.
const askForShare = (page, share) => page.evaluate((share) => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = ({ data }) => resolve(data && data.map((file) => file.name));
  navigator.serviceWorker.controller.postMessage({ quorvelShared: share }, [channel.port2]);
}), share);

// Every address the site's caches hold, and the site's IndexedDB databases.
const storedInSite = (page) => page.evaluate(async () => {
  const cached = [];
  for (const name of await caches.keys()) {
    for (const request of await (await caches.open(name)).keys()) cached.push(request.url);
  }
  return { cached: cached.sort(), databases: (await indexedDB.databases()).map((database) => database.name) };
});

const languageFile = (code) => JSON.parse(fs.readFileSync(new URL(`../../web/lang/${code}.json`, import.meta.url), 'utf8'));
const english = languageFile('en');
const { share_target: shareTarget } = JSON.parse(fs.readFileSync(path.join(sitePath, 'manifest.webmanifest'), 'utf8'));

// One of the page's texts in English (or another language), as the page shows it: the plural form
// for {count}, numbers as Intl.NumberFormat writes them, lists of names as Intl.ListFormat joins
// them; and several one after another, as the page puts sentences together.
function inEnglish(key, values = {}, code = 'en') {
  let text = languageFile(code)[key];
  if (typeof text === 'object') text = text[new Intl.PluralRules(code).select(values.count)];
  return text.replace(/\{(\w+)\}/g, (_, name) => {
    const value = values[name];
    if (Array.isArray(value)) return new Intl.ListFormat(code).format(value);
    return typeof value === 'number' ? new Intl.NumberFormat(code).format(value) : value;
  });
}
const sentences = (...texts) => texts.join(' ');
// What the page says when it is handed files shared: the images, to be fixed once the person says
// so, and the files left alone, named.
const offered = (images, leftAlone = []) => sentences(inEnglish('sharedImages', { count: images.length, names: images }),
  ...(leftAlone.length > 0 ? [inEnglish('leftAlone', { count: leftAlone.length, names: leftAlone }), english.leftAloneWhyShared] : []));

// A page of the site's origin that is not the site's, to post shares from as the share sheet
// does (the site's own page allows no form to be sent), in a copy of the site of its own.
function siteWithSender(name) {
  const site = path.join(folder, name);
  fs.cpSync(sitePath, site, { recursive: true });
  fs.writeFileSync(path.join(site, 'sender.html'), '<!doctype html><html lang="en"><link rel="icon" href="data:,"><title>sender</title></html>');
  return site;
}

// Posts files from the page open in `page` as a form does, to `action` (the site's share
// address) under the field `field` (the manifest's), and resolves once the form is sent; the page
// it leads to comes up in its place. Each file is [name, bytes], or [name, { length, fill }] made in
// the page (too large to send there); none gives the part with no name and no bytes that a browser
// posts for a file input with no file. With `noReferrer`, from a page that sends no referrer, as
// the share sheet's post has none (Chromium leaves a form's rel=noreferrer aside: the page's
// referrer policy does it there).
function postFiles(page, siteUrl, files, { action = shareTarget.action, field = shareTarget.params.files[0].name, noReferrer = false } = {}) {
  return page.evaluate(([files, target, field, noReferrer]) => {
    if (noReferrer) document.head.append(Object.assign(document.createElement('meta'), { name: 'referrer', content: 'no-referrer' }));
    const form = Object.assign(document.createElement('form'), { action: target, method: 'post', enctype: 'multipart/form-data' });
    if (noReferrer) form.setAttribute('rel', 'noreferrer');
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, name: field });
    const data = new DataTransfer();
    for (const [name, bytes] of files) {
      data.items.add(new File([Array.isArray(bytes) ? new Uint8Array(bytes) : new Uint8Array(bytes.length).fill(bytes.fill)], name));
    }
    input.files = data.files;
    form.append(input);
    document.body.append(form);
    // Sent once this script has answered: the page is gone after it.
    setTimeout(() => form.submit(), 10);
  }, [files.map(([name, bytes]) => [name, bytes instanceof Uint8Array ? [...bytes] : bytes]), new URL(action, siteUrl).href, field, noReferrer]);
}

// Opens the site in a page of the engine's, so that its service worker takes it over, then goes to
// `then` there.
async function visited(browser, siteUrl, then, options) {
  const page = await browser.open(siteUrl, options);
  await whenReady(page);
  await until(page, () => navigator.serviceWorker.controller !== null);
  await visit(page, then);
  return page;
}

// Goes to the address in the page, and waits for the document there to load: another than the
// one before, which is marked.
async function visit(page, url) {
  await page.evaluate((url) => {
    window.quorvelTestLeft = true;
    setTimeout(() => { window.location.href = url; }, 10);
  }, url);
  await landed(page, (url) => !window.quorvelTestLeft && window.location.href === url && document.readyState === 'complete', url);
}

// Waits for the site's page, which a post led to, to be done with what it was handed.
const handed = (page, siteUrl) => landed(page, (url) => window.location.href === url && document.body?.dataset.state === 'done', siteUrl);

// Polls the page, which may be between documents, until fn(arg) is true.
async function landed(page, fn, arg, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await page.evaluate(fn, arg).catch(() => false)) return;
    if (Date.now() > deadline) {
      const at = await page.evaluate(() => `${window.location.href}, ${document.body?.dataset.state}: ${document.body?.textContent.slice(0, 200)}`)
        .catch((error) => String(error));
      throw new Error(`timed out waiting for ${fn} (${arg}) at ${at}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// What the page shows, with its button to fix what was shared (its text, when it is shown, and
// whether it has the focus).
const shownNow = (page) => page.evaluate(() => {
  const button = document.getElementById('fix-shared');
  return {
    message: document.getElementById('message').textContent,
    out: document.getElementById('output').textContent,
    download: !document.getElementById('download').hidden,
    collection: !document.getElementById('collection').hidden,
    button: !button || button.hidden ? null : button.textContent,
    focused: button !== null && document.activeElement === button,
  };
});

// Run in the page before its scripts: what the service worker hands it of a share, noted in
// window.quorvelTestHeld as each file's name, whether it is a File, and its size.
function recordShares() {
  const Made = window.MessageChannel;
  window.MessageChannel = class extends Made {
    constructor() {
      super();
      this.port1.addEventListener('message', ({ data }) => {
        window.quorvelTestHeld = Array.isArray(data)
          ? data.map((file) => ({ name: file.name, file: file instanceof File, size: file.size ?? null })) : data;
      });
    }
  };
}

test('installed, the app is registered for .gba files and as a share target; files shared to it are fixed once the person says so, online and offline, and kept nowhere', async () => {
  const site = siteWithSender('shared-to');
  const server = await serve(site);
  const page = await engine.open(server.url);
  try {
    await whenReady(page);
    await until(page, () => navigator.serviceWorker.controller !== null);
    const cdp = await page.playwright.context().newCDPSession(page.playwright);
    const { errors, manifest } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, [], 'manifest errors');
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    assert.deepEqual(manifest.launchHandler, { clientMode: 'kFocusExisting' }, 'a file opened goes to the window open');
    assert.deepEqual([manifest.shareTarget?.action, manifest.shareTarget?.method], [`${server.url}share`, 'kPost']);
    // Chromium tells the file handlers it registers with the system once the app is installed.
    await cdp.send('PWA.install', { manifestId: server.url });
    const { fileHandlers } = await cdp.send('PWA.getOsAppState', { manifestId: server.url });
    assert.deepEqual(fileHandlers.map(({ action, accepts }) => ({ action, accepts: accepts.map(({ mediaType, fileExtensions }) =>
      `${mediaType} ${fileExtensions.join(' ')}`).sort() })), [{ action: server.url,
      accepts: ['application/octet-stream .gba', 'application/x-gba-rom .gba'] }]);

    const sender = await engine.open(`${server.url}sender.html`);
    // Posts the files as the share sheet does, to the manifest's address with its field's name and
    // no referrer; the page the share opens comes up in its place, showing what came.
    const share = (files) => postFiles(sender, server.url, files, { noReferrer: true });
    let shareUrl = null;
    sender.playwright.on('framenavigated', (frame) => {
      if (frame === sender.playwright.mainFrame() && frame.url().includes('?')) shareUrl = frame.url();
    });
    try {
      await until(sender, () => navigator.serviceWorker.controller !== null);
      const one = sample();
      await handedAfter(sender, () => share([['shared.gba', one]]));
      // Nothing is read before the person says so: the page's button, which has the focus.
      assert.deepEqual(await shownNow(sender), { message: offered(['shared.gba']), out: '', download: false, collection: false,
        button: inEnglish('fixShared', { count: 1 }), focused: true });
      assert.deepEqual(await axeViolations(sender), [], 'a share offered');
      const single = await shownAfter(sender, () => sender.press('Enter'));
      const expected = commandLine(folder, 'shared.gba', one);
      assert.equal(single.out, expected.out);
      assert.equal(single.name, 'shared.gba');
      assert.ok(sameBytes((await sender.download('#download')).bytes, expected.bytes), 'the shared image, fixed');

      const erasedSave = new Uint8Array(8192).fill(0xff);
      const several = [['d.gba', image(100000, 1)], ['B.GBA', image(0, 4096)], ['a.gba', image(3000, 700)], ['c.gba', image(200, 0)],
        ['game.sav', erasedSave]];
      for (const online of [true, false]) {
        const where = online ? 'online' : 'offline';
        await sender.playwright.goto(`${server.url}sender.html`);
        await until(sender, () => navigator.serviceWorker.controller !== null);
        if (!online) await server.close();
        await handedAfter(sender, () => share(several));
        assert.equal((await shownNow(sender)).message, offered(['B.GBA', 'a.gba', 'c.gba', 'd.gba'], ['game.sav']), where);
        const shown = await collectionAfter(sender, () => sender.click('#fix-shared'));
        assert.equal(shown.summary, '4 of 4 done: 3 fixed, 1 already ok, 0 not fixed', where);
        assert.match(shown.leftAlone, /^1 file that is not a ROM image was left alone: game\.sav\. /, where);
        await expectCollection(sender, shown, several);
        assert.deepEqual(await axeViolations(sender), [], `after a share, ${where}`);
        // Taken once: asked again, the service worker has nothing left of the share.
        const again = await askForShare(sender, new URL(shareUrl).searchParams.get('shared'));
        assert.equal(again, null, `${where}: the share is no longer held`);
        const own = ownFiles.map((name) => server.url + name).filter((url) => url !== `${server.url}sw.js`).sort();
        assert.deepEqual(await storedInSite(sender), { cached: own, databases: [] }, `${where}: nothing shared is stored`);
      }
      assert.deepEqual(await sender.errors(), [], 'page errors');
    } finally {
      await sender.close();
    }
  } finally {
    await page.close();
    await server.close();
  }
});

// A post of a page of another site: what it posted there, the README's sample, as a file of a
// name of its choosing, with its referrer or without.
const invoice = sample();

for (const engineName of ['chromium', ...enginesToTest().filter((name) => name !== 'chromium')]) {
  test(`${engineName}: what a page of another site posts is refused, or fixed only once the person says so where its post says nothing of where it came from, and a post to another address is not taken`, async (t) => {
    const browser = engineName === 'chromium' ? engine : await engines[engineName]();
    const server = await serve(siteWithSender(`posted-${engineName}`));
    const otherSiteFolder = path.join(folder, `other-site-${engineName}`);
    fs.mkdirSync(otherSiteFolder);
    fs.writeFileSync(path.join(otherSiteFolder, 'x.html'), '<!doctype html><html lang="en"><link rel="icon" href="data:,"><title>another site</title></html>');
    // Another origin: another port of the same address.
    const otherSite = await serve(otherSiteFolder);
    const from = `${otherSite.url}x.html`;
    const page = await visited(browser, server.url, from);
    const nothingShown = { message: '', out: '', download: false, collection: false, button: null, focused: false };
    try {
      await t.test('with its referrer: refused, unread', async () => {
        await visit(page, from);
        await postFiles(page, server.url, [['invoice.pdf', invoice]]);
        await handed(page, server.url);
        assert.deepEqual(await shownNow(page), { ...nothingShown, message: english.sharedFromAnotherSite });
      });
      await t.test('with none, as the share sheet\'s post: shown, and fixed once the person says so', async () => {
        await visit(page, from);
        await postFiles(page, server.url, [['invoice.pdf', invoice], ['invoice.gba', invoice]], { noReferrer: true });
        await handed(page, server.url);
        assert.deepEqual(await shownNow(page), { ...nothingShown, message: offered(['invoice.gba'], ['invoice.pdf']),
          button: inEnglish('fixShared', { count: 1 }), focused: true });
        const fixed = await shownAfter(page, () => page.press('Enter'));
        assert.equal(fixed.out, commandLine(folder, 'invoice.gba', invoice).out, 'fixed once the button is pressed');
      });
      // The host's answer, as it would be without the worker: this one answers with the page as
      // it is.
      for (const noReferrer of [false, true]) {
        await t.test(`to index.html, under another field, ${noReferrer ? 'with no referrer' : 'with its referrer'}: not taken`, async () => {
          await visit(page, from);
          await postFiles(page, server.url, [['invoice.pdf', invoice]], { action: 'index.html', field: 'attachment', noReferrer });
          await landed(page, (url) => window.location.href === url && document.body?.dataset.state === 'ready', `${server.url}index.html`);
          assert.deepEqual(await shownNow(page), nothingShown);
        });
      }
    } finally {
      await page.close();
      await server.close();
      await otherSite.close();
      if (browser !== engine) await browser.close();
    }
  });
}

test('a share takes ROM images: a save shared alone is named and never read, an image larger than a run fixes is held as its name and size, and a share of nothing is said to be one', async (t) => {
  const server = await serve(siteWithSender('shares-held'));
  const senderUrl = `${server.url}sender.html`;
  const sender = await visited(engine, server.url, senderUrl, { beforeScripts: recordShares });
  const held = () => sender.evaluate(() => window.quorvelTestHeld);
  const share = async (files) => {
    await visit(sender, senderUrl);
    await postFiles(sender, server.url, files, { noReferrer: true });
    await handed(sender, server.url);
  };
  const nothingShown = { message: '', out: '', download: false, collection: false, button: null, focused: false };
  try {
    await t.test('a save shared alone', async () => {
      await share([['notes.sav', new Uint8Array(8192).fill(0xff)]]);
      assert.deepEqual(await shownNow(sender), { ...nothingShown,
        message: sentences(english.noImageFound, inEnglish('leftAlone', { count: 1, names: ['notes.sav'] }), english.leftAloneWhyShared) });
      assert.deepEqual(await held(), [{ name: 'notes.sav', file: false, size: null }], 'its name held, and nothing more');
    });
    await t.test('a share of no file', async () => {
      await share([]);
      assert.deepEqual(await shownNow(sender), { ...nothingShown, message: english.sharedNothing });
    });
    await t.test('the largest image a run fixes held whole; one byte more, its name and size', async () => {
      const largest = 16 * MiB;
      const all = (length) => new Uint8Array(length).fill(0xff);
      await share([['exact.gba', { length: largest, fill: 0xff }], ['big.gba', { length: largest + 1, fill: 0xff }], ['X.GbA', sample()]]);
      assert.deepEqual(await held(), [{ name: 'exact.gba', file: true, size: largest }, { name: 'big.gba', file: false, size: largest + 1 },
        { name: 'X.GbA', file: true, size: sample().length }]);
      assert.equal((await shownNow(sender)).message, offered(['X.GbA', 'big.gba', 'exact.gba']));
      const shown = await collectionAfter(sender, () => sender.click('#fix-shared'));
      await expectCollection(sender, shown, [['exact.gba', all(largest)], ['big.gba', all(largest + 1)], ['X.GbA', sample()]]);
    });
    assert.deepEqual(await sender.errors(), [], 'page errors');
  } finally {
    await sender.close();
    await server.close();
  }
});

// A page of the site, controlled by its service worker, to hold shares with: each posted as a form
// is, to the share's address, into a frame of the site's page that runs no script, so that no page
// takes it. Each file is [name, length], its bytes 0xFF, files of one length one Blob. Resolves
// with where the post led.
async function holdingShares(name) {
  const server = await serve(siteWithSender(name));
  const sender = await visited(engine, server.url, `${server.url}sender.html`);
  const hold = (files) => sender.evaluate(([files, action, field]) => new Promise((resolve) => {
    const frame = Object.assign(document.createElement('iframe'), { name: `share-${Math.random()}` });
    frame.sandbox = 'allow-same-origin';
    const form = Object.assign(document.createElement('form'),
      { action, method: 'post', enctype: 'multipart/form-data', target: frame.name });
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, name: field });
    const data = new DataTransfer();
    const made = new Map();
    for (const [name, length] of files) {
      if (!made.has(length)) made.set(length, new Blob([new Uint8Array(length).fill(0xff)]));
      data.items.add(new File([made.get(length)], name));
    }
    input.files = data.files;
    form.append(input);
    document.body.append(frame, form);
    frame.addEventListener('load', () => {
      resolve(frame.contentWindow.location.search);
      frame.remove();
      form.remove();
    });
    form.submit();
  }), [files, shareTarget.action, shareTarget.params.files[0].name]);
  return { server, sender, hold };
}
const numberOf = (search) => new URLSearchParams(search).get('shared');

test('the shares the service worker holds at once are bounded: beyond 256 MiB of images and names or 256 files a share is refused, in the person\'s language, until those held are taken', async (t) => {
  const { server, sender, hold } = await holdingShares('shares-bounded');
  try {
    await t.test('images, and every file\'s name, up to 256 MiB', async () => {
      // A share of 15 of 16 MiB, and one that fills what is left: two posts, well within the
      // minute a share is kept untaken, however busy the machine.
      const big = Array.from({ length: 15 }, (_, index) => [`big ${index}.gba`, 16 * MiB]);
      const held = big.reduce((sum, [name, length]) => sum + name.length + length, 0);
      const images = [await hold(big), await hold([['last.gba', 256 * MiB - held - 'last.gba'.length]])];
      assert.ok(images.every((search) => numberOf(search)), '256 MiB held');
      assert.equal(await hold([['a.gba', 1]]), '?share=too-large', 'a byte more refused');
      assert.deepEqual(await askForShare(sender, numberOf(images[0])), big.map(([name]) => name));
      const oneByte = await hold([['a.gba', 1]]);
      assert.ok(numberOf(oneByte), 'held once a share is taken');
      for (const search of [images[1], oneByte]) assert.ok(await askForShare(sender, numberOf(search)));
    });
    await t.test('256 files, and the page\'s message in the language the person chose', async () => {
      const names = await hold(Array.from({ length: 256 }, (_, index) => [`f${index}.gba`, 1]));
      assert.ok(numberOf(names), '256 files held');
      await sender.evaluate(() => localStorage.setItem('quorvel-language', 'de'));
      await postFiles(sender, server.url, [['one more.gba', sample()]], { noReferrer: true });
      await handed(sender, server.url);
      assert.equal((await shownNow(sender)).message, languageFile('de').shareTooLarge, 'a file more refused');
      assert.equal((await askForShare(sender, numberOf(names))).length, 256);
      await visit(sender, `${server.url}sender.html`);
      await postFiles(sender, server.url, [['one more.gba', sample()]], { noReferrer: true });
      await handed(sender, server.url);
      assert.equal((await shownNow(sender)).message, inEnglish('sharedImages', { count: 1, names: ['one more.gba'] }, 'de'),
        'held once they are taken');
    });
    // Beyond what the frames that hold shares say of the scripts they don't run.
    assert.deepEqual((await sender.errors()).filter((error) => !/^Blocked script execution in .* sandboxed/.test(error)), [], 'page errors');
  } finally {
    await sender.close();
    await server.close();
  }
});

test('a share\'s number can\'t be guessed: a page of the site that asks for the numbers of the time it was shared gets nothing', async () => {
  const { server, sender, hold } = await holdingShares('shares-guessed');
  try {
    const before = await sender.evaluate(() => Date.now());
    const share = numberOf(await hold([['mine.gba', 100]]));
    const after = await sender.evaluate(() => Date.now());
    // Numbers made of the time and a count.
    const guesses = [];
    for (let time = before - 2; time <= after + 2; time++) for (let count = 1; count <= 10; count++) guesses.push(`${time}-${count}`);
    const answered = await sender.evaluate((guesses) => Promise.all(guesses.map((guess) => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = ({ data }) => resolve(data && data.length > 0 ? guess : null);
      navigator.serviceWorker.controller.postMessage({ quorvelShared: guess }, [channel.port2]);
    }))).then((answers) => answers.filter(Boolean)), guesses);
    assert.deepEqual(answered, [], 'guessed numbers answered');
    assert.match(share, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/, 'a random number');
    assert.deepEqual(await askForShare(sender, share), ['mine.gba'], 'its own number gets it');
  } finally {
    await sender.close();
    await server.close();
  }
});

// Stands in for Chromium's launchQueue, set before the page's script runs: the consumer the page
// sets is kept, for the test to hand it files as the system does when they are opened with the
// installed app.
function launchQueue() {
  Object.defineProperty(window, 'launchQueue', { configurable: true,
    value: { setConsumer(consumer) { window.quorvelTestLaunch = consumer; } } });
}

test('files opened with the installed app are fixed in place, or as picked files where writing them is refused', async () => {
  const server = await serve(sitePath);
  const page = await engine.open(server.url, { beforeScripts: launchQueue });
  try {
    await whenReady(page);
    assert.equal(await page.evaluate(() => typeof window.quorvelTestLaunch), 'function', 'the page takes what it is launched with');
    // Files of the private file system, handed to the page at once; those named in `refused`
    // through handles whose permission to write is refused, as a person may. Resolves with what
    // each file holds afterwards.
    const launch = (files, refused = []) => page.evaluate(async ([files, refused]) => {
      const root = await navigator.storage.getDirectory();
      const top = await root.getDirectoryHandle(`launch-${Date.now()}`, { create: true });
      const handles = [];
      for (const [name, bytes] of files) {
        const handle = await top.getFileHandle(name, { create: true });
        const writer = await handle.createWritable();
        await writer.write(new Uint8Array(bytes));
        await writer.close();
        handles.push(refused.includes(name) ? { kind: 'file', name, queryPermission: async () => 'prompt',
          requestPermission: async () => 'denied', getFile: () => handle.getFile() } : handle);
      }
      window.quorvelTestLaunched = async () => Object.fromEntries(await Promise.all(files.map(async ([name]) =>
        [name, [...new Uint8Array(await (await (await top.getFileHandle(name)).getFile()).arrayBuffer())]])));
      window.quorvelTestLaunch({ files: handles, targetURL: location.href });
    }, [files.map(([name, bytes]) => [name, [...bytes]]), refused]);
    const afterwards = async () => Object.fromEntries(Object.entries(await page.evaluate(() => window.quorvelTestLaunched()))
      .map(([name, bytes]) => [name, new Uint8Array(bytes)]));

    // A launch with no files changes nothing.
    await page.evaluate(() => window.quorvelTestLaunch({ files: [], targetURL: location.href }));
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await page.evaluate(() => [document.body.dataset.state, document.getElementById('output').textContent]), ['ready', '']);

    const one = image(5000, 700);
    const single = await shownAfter(page, () => launch([['opened.gba', one]]));
    const expected = commandLine(folder, 'opened.gba', one);
    assert.equal(single.out, expected.out);
    assert.equal(single.download, false, 'nothing to download when the file itself is fixed');
    assert.ok(sameBytes((await afterwards())['opened.gba'], expected.bytes), 'fixed in place');

    const refusedOne = await shownAfter(page, () => launch([['refused.gba', one]], ['refused.gba']));
    assert.equal(refusedOne.out, commandLine(folder, 'refused.gba', one).out);
    assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes), 'refused: the fixed copy downloaded');
    assert.ok(sameBytes((await afterwards())['refused.gba'], one), 'refused: the file untouched');

    const save = new Uint8Array(4096).fill(0xff);
    const several = [['c.gba', image(100, 0)], ['a.gba', image(3000, 700)], ['B.GBA', image(10, 300)], ['save.sav', save],
      ['e.gba', image(400, 40)], ['d.gba', image(200, 20)]];
    const refused = ['d.gba', 'e.gba'];
    const shown = await collectionAfter(page, () => launch(several, refused));
    assert.equal(shown.summary, '5 of 5 done: 4 fixed, 1 already ok, 0 not fixed');
    assert.match(shown.leftAlone, /^1 file that is not a ROM image was left alone: save\.sav\. /);
    const runs = await expectCollection(page, shown, several, ['a.gba', 'B.GBA', 'c.gba']);
    const held = await afterwards();
    for (const [name, bytes] of several) {
      const inPlace = /\.gba$/i.test(name) && !refused.includes(name);
      assert.ok(sameBytes(held[name], inPlace ? runs[name].bytes : bytes), `${name} ${inPlace ? 'fixed in place' : 'untouched'}`);
    }
    assert.deepEqual(await page.errors(), []);
  } finally {
    await page.close();
    await server.close();
  }
});

test('a .gba file opened with the app Chromium installed goes to the window open, and with writing it refused is fixed as a picked file', async () => {
  // With its windows shown, where Chromium launches an installed app with files; a person asked
  // to let the page write the file says no (no script can answer the browser's own question).
  const windowed = await engines.chromium({ profile: true, windows: true, args: ['--deny-permission-prompts'] });
  const server = await serve(sitePath);
  try {
    const page = await windowed.open(server.url);
    await whenReady(page);
    await until(page, () => navigator.serviceWorker.controller !== null);
    const cdp = await page.playwright.context().newCDPSession(page.playwright);
    await cdp.send('PWA.install', { manifestId: server.url });
    const bytes = image(3000, 700);
    const file = fileOf(folder, 'opened.gba', bytes);
    const expected = commandLine(folder, 'opened.gba', bytes);
    const shown = await shownAfter(page, () => cdp.send('PWA.launchFilesInApp', { manifestId: server.url, files: [file] }));
    assert.equal(shown.out, expected.out);
    assert.ok(sameBytes((await page.download('#download')).bytes, expected.bytes), 'the fixed copy downloaded');
    assert.ok(sameBytes(fs.readFileSync(file), bytes), 'the file itself untouched');
    assert.deepEqual(await page.errors(), []);
  } finally {
    await server.close();
    await windowed.close();
  }
});
