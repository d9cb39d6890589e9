// The three browser engines, each from Debian's packages and driven the way it can be: Chromium
// with playwright-core, Firefox ESR with puppeteer-core over WebDriver BiDi, and WebKit (WebKitGTK,
// Safari's engine) with selenium-webdriver through WebKitWebDriver, which needs a display
// (xvfb-run). No browser is downloaded. Each is launched with the browser's language set to
// `language` when given (a BCP 47 tag), and with its WebAssembly off when `webAssembly` is false
// (as Safari's Lockdown Mode, a hardened Firefox or a browser's policy has it): Firefox's
// `javascript.options.wasm`, WebKit's JavaScriptCore option `useWasm`, and in Chromium, which has
// no such setting, the global removed before a page's scripts run. Each opens pages,
// `open(url[, { beforeScripts }])` (a function run in the page before its own scripts, in
// Chromium and Firefox), behind the same small interface:
//   evaluate(fn, arg)    runs fn(arg) in the page and resolves with its JSON-able result
//   pick(paths[, css])   sets the page's file input (or the one css selects) to that file, or to
//                        those files (an array, for an input that takes several)
//   click(selector), press(key)
//   download(selector)   follows the link and resolves with { name, bytes } of what was saved
//   downloadToFile(selector[, act, timeout])
//                        the same, but resolves with the path of the saved file, the caller's
//                        to remove: for downloads too large to hold
//   downloadEach(selectors[, timeout])
//                        follows each link, one after the other without waiting for any to be
//                        saved (in WebKit, each once the one before is saved), and resolves with
//                        { saved: [{ name, bytes }], left } once all are saved or `timeout` has
//                        passed: `bytes` null for one not saved by then, and `left` what the
//                        browser left of those (its partial files)
//   downloadsStarted()   how many downloads the page has started and not yet had taken by the
//                        two above (those being saved included)
//   resize(width, height)
//                        makes the page's viewport that many CSS pixels
//   errors()             errors the page met: uncaught exceptions, rejections, CSP violations
//   requests()           the URLs the page asked for, where the engine reports them
//   close()
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Installed in every page once it has loaded: what the engine itself does not report.
function recordErrors() {
  window.quorvelTestErrors = [];
  const note = (text) => window.quorvelTestErrors.push(text);
  window.addEventListener('error', (event) => note(`error: ${event.message}`));
  window.addEventListener('unhandledrejection', (event) => note(`unhandled rejection: ${event.reason}`));
  document.addEventListener('securitypolicyviolation',
    (event) => note(`CSP: ${event.violatedDirective} refused ${event.blockedURI}`));
}

// The processes below this one: those of the browsers the tests started, all of them.
export function processesBelow() {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  const below = [];
  for (const waiting = [...(children.get(process.pid) ?? [])]; waiting.length > 0;) {
    const pid = waiting.pop();
    below.push(pid);
    waiting.push(...(children.get(pid) ?? []));
  }
  return below;
}

// A file gone meanwhile is not done either.
function heldOpen(file) {
  let real;
  try {
    real = fs.realpathSync(file);
  } catch {
    return true;
  }
  return processesBelow().some((pid) => {
    try {
      return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
        try {
          return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === real;
        } catch {
          return false;
        }
      });
    } catch {
      return false;
    }
  });
}

// Downloads are done once each one's file is there, no partial file is beside them, none is
// Firefox's placeholder (an empty file, made before the download starts, that the partial file
// replaces once whole) and no process of the browser's holds one open (WebKit writes a file in
// place, from the first byte to the last). How long a size has stood still tells nothing: a
// machine busy writing gigabytes elsewhere holds a browser's writes up for seconds. Resolves with
// { files, left }: each one's path, or null for one not saved once `timeout` has passed, and then
// what the browser left (its partial files and their sizes), removed so that it holds up no later
// download.
const isPartial = (name) => name.endsWith('.part') || name.endsWith('.download');
const sizeOf = (file) => {
  try {
    return fs.statSync(file).size;
  } catch {
    return -1;
  }
};
async function waitForFiles(folder, names, timeout = 60000) {
  const files = names.map((name) => path.join(folder, name));
  const deadline = Date.now() + timeout;
  for (;;) {
    const partial = fs.readdirSync(folder).filter(isPartial);
    const now = files.map(sizeOf);
    if (partial.length === 0 && now.every((size) => size > 0) && !files.some(heldOpen)) return { files, left: [] };
    if (Date.now() > deadline) {
      const left = partial.map((name) => `${name} (${sizeOf(path.join(folder, name))} bytes)`);
      for (const name of partial) fs.rmSync(path.join(folder, name), { force: true });
      return {
        files: files.map((file, index) => {
          if (now[index] > 0) return file;
          fs.rmSync(file, { force: true });
          return null;
        }),
        left,
      };
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// One download's file, as above; a download not saved in `timeout` fails, naming what was left.
export async function waitForFile(folder, name, timeout = 60000) {
  const { files: [file], left } = await waitForFiles(folder, [name], timeout);
  if (file === null) {
    throw new Error(`the download of ${name} did not end in ${timeout / 1000} s; the browser left ${left.join(', ') || 'nothing'}`);
  }
  return file;
}

// Follows each link by `click`, then waits for all of them to be saved, as waitForFiles does; or,
// `oneAtATime`, for each to be saved before following the next.
async function downloadEachTo(folder, selectors, nameOf, click, timeout, oneAtATime = false) {
  const names = [];
  const files = [];
  const left = [];
  const wait = async (some) => {
    const waited = await waitForFiles(folder, some, timeout);
    files.push(...waited.files);
    left.push(...waited.left);
  };
  for (const selector of selectors) {
    names.push(await nameOf(selector));
    await click(selector);
    if (oneAtATime) await wait(names.slice(-1));
  }
  if (!oneAtATime) await wait(names);
  return { saved: files.map((file, index) => (file === null ? { name: names[index], bytes: null } : takeFile(file))), left };
}

function takeFile(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  fs.rmSync(file);
  return { name: path.basename(file), bytes };
}

// Loads a Playwright or Puppeteer page (both report requests, errors and console lines as
// events), and gives what the two drive alike.
async function loadWatched(page, requests, url) {
  const seen = [];
  const errors = [];
  requests.on('request', (request) => seen.push(request.url()));
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (entry) => { if (entry.type() === 'error') errors.push(entry.text()); });
  await page.goto(url);
  await page.evaluate(recordErrors);
  return {
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    click: (selector) => page.click(selector),
    press: (key) => page.keyboard.press(key),
    errors: async () => [...errors, ...await page.evaluate(() => window.quorvelTestErrors ?? [])],
    requests: async () => seen,
  };
}

// A Playwright page behind the common interface.
async function playwrightPage(context, page, url, beforeScripts) {
  let started = 0;
  if (beforeScripts) await page.addInitScript(beforeScripts);
  page.on('download', () => { started += 1; });
  const saved = async (selector, act = () => page.click(selector), timeout = 60000) => {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout }), act()]);
    started -= 1;
    return download;
  };
  return {
    ...await loadWatched(page, context, url),
    engine: 'chromium',
    playwright: page,
    pick: (files, selector = '#file') => page.setInputFiles(selector, files),
    downloadsStarted: () => started,
    resize: (width, height) => page.setViewportSize({ width, height }),
    // The file where Playwright saved it, no copy made (a zip of gigabytes takes a while to copy).
    async downloadToFile(selector, act, timeout) {
      return (await saved(selector, act, timeout)).path();
    },
    async download(selector, act) {
      const download = await saved(selector, act);
      const taken = { name: download.suggestedFilename(), bytes: new Uint8Array(fs.readFileSync(await download.path())) };
      await download.delete();
      return taken;
    },
    async downloadEach(selectors, timeout = 60000) {
      const downloads = [];
      for (const selector of selectors) {
        const [download] = await Promise.all([page.waitForEvent('download', { timeout }), page.click(selector)]);
        started -= 1;
        downloads.push(download);
      }
      const deadline = Date.now() + timeout;
      const saved = await Promise.all(downloads.map(async (download) => {
        const name = download.suggestedFilename();
        let timer;
        const late = new Promise((resolve) => { timer = setTimeout(resolve, Math.max(0, deadline - Date.now()), null); });
        const file = await Promise.race([download.path(), late]);
        clearTimeout(timer);
        const bytes = file === null ? null : new Uint8Array(fs.readFileSync(file));
        await download.delete();
        return { name, bytes };
      }));
      return { saved, left: [] };
    },
    close: () => page.close(),
  };
}

// Removes WebAssembly from the page before its own scripts run.
function removeWebAssembly() {
  delete globalThis.WebAssembly;
}

// Each page in a fresh incognito context; or, with a profile, pages of an ordinary profile of
// the test's own, which is what installing and service workers need. `windows` shows the
// browser's windows (on the display), where an installed app is launched with files, and
// `args` are the browser's further switches.
async function chromium({ profile = false, language, webAssembly = true, windows = false, args = [] } = {}) {
  const { chromium: driver } = await import('playwright-core');
  const options = { executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: [...chromiumArgs, ...args],
    headless: !windows };
  if (profile) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-profile-'));
    const context = await driver.launchPersistentContext(folder, { ...options, acceptDownloads: true });
    return {
      name: 'chromium',
      version: context.browser()?.version() ?? '',
      open: async (url, { beforeScripts } = {}) => playwrightPage(context, await context.newPage(), url, beforeScripts),
      async close() {
        await context.close();
        fs.rmSync(folder, { recursive: true, force: true });
      },
    };
  }
  const browser = await driver.launch(options);
  return {
    name: 'chromium',
    version: browser.version(),
    async open(url, { beforeScripts } = {}) {
      const context = await browser.newContext({ acceptDownloads: true, ...(language ? { locale: language } : {}) });
      if (!webAssembly) await context.addInitScript(removeWebAssembly);
      const page = await playwrightPage(context, await context.newPage(), url, beforeScripts);
      return { ...page, close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

async function firefox({ language, webAssembly = true } = {}) {
  const { default: puppeteer } = await import('puppeteer-core');
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-firefox-downloads-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      ...(language ? { 'intl.accept_languages': language } : {}),
      ...(webAssembly ? {} : { 'javascript.options.wasm': false }),
    },
  });
  return {
    name: 'firefox',
    version: await browser.version(),
    browser,
    async open(url, { beforeScripts } = {}) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
      return {
        ...await loadWatched(page, page, url),
        engine: 'firefox',
        puppeteer: page,
        pick: async (files, selector = '#file') => (await page.$(selector)).uploadFile(...[files].flat()),
        downloadsStarted: () => fs.readdirSync(downloads).length,
        resize: (width, height) => page.setViewport({ width, height }),
        async downloadToFile(selector, act = () => page.click(selector), timeout = 60000) {
          const name = await page.$eval(selector, (link) => link.download);
          await act();
          return waitForFile(downloads, name, timeout);
        },
        async download(selector, act) {
          return takeFile(await this.downloadToFile(selector, act));
        },
        downloadEach: (selectors, timeout = 60000) => downloadEachTo(downloads, selectors,
          (selector) => page.$eval(selector, (link) => link.download), (selector) => page.click(selector), timeout),
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    },
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitGTK takes the browser's language from the process's locale, which must be there: made
// with localedef when it is not (as root).
function localeFor(language) {
  const locale = `${new Intl.Locale(language).maximize().language}_${new Intl.Locale(language).maximize().region}`;
  const known = spawnSync('locale', ['-a'], { encoding: 'utf8' }).stdout.split('\n').map((name) => name.toLowerCase());
  if (!known.includes(`${locale.toLowerCase()}.utf8`)) {
    const made = spawnSync('localedef', ['-i', locale, '-f', 'UTF-8', `${locale}.UTF-8`], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`WebKit's language is its locale's, and ${locale}.UTF-8 could not be made: ${made.stderr}`);
  }
  return `${locale}.UTF-8`;
}

async function webkit({ language, webAssembly = true } = {}) {
  if (!process.env.DISPLAY) throw new Error('WebKit needs a display: run the tests under xvfb-run');
  const { Builder, By, Key } = await import('selenium-webdriver');
  // MiniBrowser saves downloads in the home folder, which is one of the test's own.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-webkit-home-'));
  const port = await freePort();
  const locale = language ? { LANG: localeFor(language), LC_ALL: '', LANGUAGE: '' } : {};
  const driverProcess = spawn(process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver', [`--port=${port}`],
    { env: { ...process.env, HOME: home, ...locale, ...(webAssembly ? {} : { JSC_useWasm: 'false' }) }, stdio: 'ignore' });
  const server = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; tries++) {
    try {
      await fetch(`${server}/status`);
      break;
    } catch (error) {
      if (tries > 100) throw new Error(`WebKitWebDriver did not start: ${error}`, { cause: error });
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const miniBrowser = process.env.MINIBROWSER ??
    fs.readdirSync('/usr/lib/x86_64-linux-gnu').filter((name) => name.startsWith('webkit2gtk-'))
      .map((name) => `/usr/lib/x86_64-linux-gnu/${name}/MiniBrowser`).find((file) => fs.existsSync(file));
  const capabilities = { browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } };
  const keys = { Tab: Key.TAB, Enter: Key.ENTER };
  let version = '';
  return {
    name: 'webkit',
    get version() { return version; },
    async open(url) {
      const driver = await new Builder().usingServer(server).withCapabilities(capabilities).build();
      version = (await driver.getCapabilities()).get('browserVersion');
      await driver.manage().setTimeouts({ script: 120000 });
      const evaluate = async (fn, arg) => {
        const result = await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           Promise.resolve().then(() => (${fn})(arguments[0]))
             .then((value) => done({ value }), (error) => done({ error: String(error) + '\\n' + (error && error.stack) }));`, arg);
        if (result.error) throw new Error(result.error);
        return result.value;
      };
      await driver.get(url);
      await evaluate(recordErrors);
      return {
        engine: 'webkit',
        selenium: driver,
        evaluate,
        // WebDriver gives an input several files as their paths on lines of their own.
        pick: async (files, selector = '#file') =>
          (await driver.findElement(By.css(selector))).sendKeys([files].flat().join('\n')),
        click: async (selector) => (await driver.findElement(By.css(selector))).click(),
        downloadsStarted: () => fs.readdirSync(home).filter((name) => !name.startsWith('.')).length,
        // The window's size is its outside: what it adds to the viewport is made up for.
        async resize(width, height) {
          await driver.manage().window().setRect({ width, height });
          const inner = await evaluate(() => [window.innerWidth, window.innerHeight]);
          await driver.manage().window().setRect({ width: 2 * width - inner[0], height: 2 * height - inner[1] });
        },
        press: (key) => driver.actions().sendKeys(keys[key] ?? key).perform(),
        async downloadToFile(selector, act = async () => (await driver.findElement(By.css(selector))).click(),
          timeout = 60000) {
          const name = await evaluate((css) => document.querySelector(css).download, selector);
          await act();
          return waitForFile(home, name, timeout);
        },
        async download(selector, act) {
          return takeFile(await this.downloadToFile(selector, act));
        },
        // MiniBrowser loses now and then a download begun just after another.
        downloadEach: (selectors, timeout = 60000) => downloadEachTo(home, selectors,
          (selector) => evaluate((css) => document.querySelector(css).download, selector),
          async (selector) => (await driver.findElement(By.css(selector))).click(), timeout, true),
        errors: () => evaluate(() => window.quorvelTestErrors ?? []),
        // WebDriver classic reports no network traffic: what the page fetched is in its
        // resource timing.
        requests: () => evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name)),
        close: () => driver.quit(),
      };
    },
    async close() {
      driverProcess.kill();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

export const engines = { chromium, firefox, webkit };

// The engines to test: all three, or those QUORVEL_ENGINES names (chromium,firefox,webkit).
export function enginesToTest() {
  return (process.env.QUORVEL_ENGINES ?? 'chromium,firefox,webkit').split(',').filter(Boolean);
}
