// The page in its user's languages, in Chromium, Firefox and WebKit: opened with the browser's
// language set to French, Japanese, Russian and Arabic, it speaks it, and fixes a collection
// holding a save and a file that can't be read, its lines, downloads and zip byte for byte the
// command line's; its menu changes the language back and forth without losing the list, and the
// screen reader is told the summary again in the language chosen; a long list's texts, shown
// anew a few hundred at a time, all end in the language chosen last. In every language, at 360
// and 1280 pixels wide, no element's content is cut or sticks out of it, nor is the page wider
// than the screen, whatever the file names, and axe-core finds nothing; Arabic is right to left,
// its file names and lines left to right.
// QUORVEL_SCREENSHOTS, when set, is the folder where Chromium saves the collection at 360 pixels
// in Japanese and Arabic (web-page-ja.png, web-page-ar.png): doc/ holds the page's guide's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { isDeepStrictEqual } from 'node:util';

import { engines, enginesToTest } from './engines.mjs';
import {
  axeViolations, collectionAfter, commandLine, dropTree, image, MiB, pagePath, sameBytes,
  scratchFolder, until, unzipped, whenReady,
} from './harness.mjs';

const fileUrl = pathToFileURL(pagePath).href;
const languageFile = (code) => JSON.parse(fs.readFileSync(new URL(`../../web/lang/${code}.json`, import.meta.url), 'utf8'));
const codes = JSON.parse(fs.readFileSync(new URL('../../web/lang/languages.json', import.meta.url), 'utf8'));

// A collection with a bit of everything the page says: fixed, already ok, too large, not
// readable, files left alone, more of them than are named, and the zip; named, most of them, as
// sets of ROM images name them, long and without a space, so that a line can't break between
// their words.
const erasedSave = new Uint8Array(8192).fill(0xff, 512);
const setName = (title, ending = 'gba') => `Nintendo_-_Game_Boy_Advance_-_${title}_(USA,Europe)_(Rev_1)_[Translated].${ending}`;
const fixedName = setName('Advance_Wars_2_-_Black_Hole_Rising');
const tooLargeName = setName('Golden_Sun_-_The_Lost_Age');
const unreadableName = setName('Mario_&_Luigi_-_Superstar_Saga');
const collection = () => ({
  roms: {
    [fixedName]: image(3000, 700),
    'clean.gba': image(2000, 0),
    [tooLargeName]: { image: [16 * MiB - 10, 11] },
    [unreadableName]: null,
    [setName('Advance_Wars_2_-_Black_Hole_Rising', 'sav')]: erasedSave,
    'sub folder': { 'second fixed.gba': image(100, 4096), 'notes.txt': image(30, 0) },
    ...Object.fromEntries(Array.from({ length: 6 }, (_, index) => [`extra ${index}.txt`, image(10, 0)])),
  },
});

function chooseLanguage(page, code) {
  return page.evaluate((code) => {
    const menu = document.getElementById('language');
    menu.value = code;
    menu.dispatchEvent(new Event('change', { bubbles: true }));
  }, code);
}

// Every element that is shown, and whose content does not fit its box: wider or taller than it,
// or out of the viewport's width. What is hidden for the eye on purpose (the screen reader's
// live region, the dots not drawn) is not looked at.
function outOfTheirBoxes(page) {
  return page.evaluate(() => {
    const shownAtAll = (element) => element.getClientRects().length > 0 &&
      !element.closest('.visually-hidden, .dots-not-drawn, [hidden]');
    const wide = document.documentElement.clientWidth;
    const cut = [];
    for (const element of document.body.querySelectorAll('*')) {
      if (!shownAtAll(element)) continue;
      const style = getComputedStyle(element);
      const label = `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}${element.className ? `.${element.className}` : ''}`;
      const box = element.getBoundingClientRect();
      if (box.right > wide + 1 || box.left < -1) cut.push(`${label} reaches from ${box.left} to ${box.right} of ${wide}`);
      if (style.display === 'inline' || ['select', 'input', 'option'].includes(element.tagName.toLowerCase())) continue;
      if (element.scrollWidth > element.clientWidth + 1) cut.push(`${label}: ${element.scrollWidth} px of content in ${element.clientWidth}`);
      if (style.overflowY !== 'visible' && element.scrollHeight > element.clientHeight + 1) {
        cut.push(`${label}: ${element.scrollHeight} px high in ${element.clientHeight}`);
      }
    }
    if (document.documentElement.scrollWidth > wide + 1) cut.push(`the page is ${document.documentElement.scrollWidth} px wide in ${wide}`);
    return cut;
  });
}


for (const engineName of enginesToTest()) {
  describe(engineName, () => {
    let folder;
    before(() => { folder = scratchFolder(); });
    after(() => fs.rmSync(folder, { recursive: true, force: true }));

    // Each file of the collection as the command line fixes it.
    const expectedFiles = () => {
      const tree = collection().roms;
      return { [`roms/${fixedName}`]: tree[fixedName], 'roms/clean.gba': tree['clean.gba'],
        'roms/sub folder/second fixed.gba': tree['sub folder']['second fixed.gba'], [`roms/${tooLargeName}`]: image(16 * MiB - 10, 11) };
    };

    for (const code of ['fr', 'ja', 'ru', 'ar']) {
      test(`opened in a browser set to ${code}: the page speaks it, fixes as the command line does, and its menu keeps the list`, async () => {
        const texts = languageFile(code);
        const engine = await engines[engineName]({ language: code });
        const page = await engine.open(fileUrl);
        try {
          await whenReady(page);
          const opening = await page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir,
            title: document.title, choose: document.querySelector('label[for="file"]').textContent,
            menu: document.getElementById('language').value }));
          assert.deepEqual(opening, { lang: code, dir: code === 'ar' ? 'rtl' : 'ltr', title: texts.title, choose: texts.choose, menu: code });

          const shown = await collectionAfter(page, () => dropTree(page, collection()));
          const files = expectedFiles();
          assert.deepEqual(shown.entries.map((entry) => entry.path),
            [`roms/${fixedName}`, `roms/${tooLargeName}`, `roms/${unreadableName}`, 'roms/clean.gba', 'roms/sub folder/second fixed.gba']);
          for (const entry of shown.entries) {
            const name = entry.path.split('/').pop();
            const expected = entry.path in files ? commandLine(folder, name, files[entry.path]).out
              : `Opened ${name} for fixing...\ncant read file ${name}\n`;
            assert.equal(entry.out, expected, `${entry.path}: the command line's lines`);
          }
          const saved = await page.download('#results > li:nth-child(1) a');
          assert.ok(sameBytes(saved.bytes, commandLine(folder, fixedName, files[`roms/${fixedName}`]).bytes), 'the download');
          const zip = unzipped(folder, (await page.download('#download-all')).bytes);
          assert.deepEqual(Object.keys(zip).sort(), [`roms/${fixedName}`, 'roms/sub folder/second fixed.gba']);
          for (const [where, bytes] of Object.entries(zip)) {
            assert.ok(sameBytes(bytes, commandLine(folder, where.split('/').pop(), files[where]).bytes), `${where} in the zip`);
          }

          // Back to English and again to the language: the list stays as it was, and the screen
          // reader is told the summary and its notes again, once each time, in the language chosen.
          const list = () => page.evaluate(() => ({
            entries: [...document.querySelectorAll('#results > li')].map((item) => [item.dataset.path, item.querySelector('pre').textContent]),
            choose: document.querySelector('label[for="file"]').textContent,
            lang: document.documentElement.lang,
            dir: document.documentElement.dir,
            announcement: document.getElementById('announcement').textContent,
          }));
          const inLanguage = await list();
          assert.equal(inLanguage.announcement, shown.announcement);
          await page.evaluate(() => {
            window.quorvelTestAnnounced = [];
            const region = document.getElementById('announcement');
            new MutationObserver(() => window.quorvelTestAnnounced.push(region.textContent))
              .observe(region, { childList: true, characterData: true, subtree: true });
          });
          await chooseLanguage(page, 'en');
          const inEnglish = await list();
          const [summary, notFixed, leftAlone] = await page.evaluate(() => ['summary', 'not-fixed', 'left-alone']
            .map((id) => document.getElementById(id).textContent));
          const toldInEnglish = `${summary}. ${notFixed}. ${leftAlone} ${languageFile('en').zipFollows}`;
          assert.deepEqual(inEnglish, { ...inLanguage, choose: languageFile('en').choose, lang: 'en', dir: 'ltr',
            announcement: toldInEnglish });
          await chooseLanguage(page, code);
          assert.deepEqual(await list(), inLanguage);
          assert.deepEqual(await page.evaluate(() => window.quorvelTestAnnounced), [toldInEnglish, shown.announcement],
            'told once in English, then once in the language again');

          if (code === 'ar') {
            const directions = await page.evaluate(() => {
              const direction = (selector) => [...document.querySelectorAll(selector)].map((element) => getComputedStyle(element).direction);
              const list = getComputedStyle(document.getElementById('results'));
              return { drop: direction('#drop'), lines: [...new Set(direction('#results pre'))], names: [...new Set(direction('.name'))],
                listIndent: parseFloat(list.paddingRight) > parseFloat(list.paddingLeft) };
            });
            assert.deepEqual(directions, { drop: ['rtl'], lines: ['ltr'], names: ['ltr'], listIndent: true });
          }
          if (engineName === 'chromium' && process.env.QUORVEL_SCREENSHOTS && (code === 'ja' || code === 'ar')) {
            await page.resize(360, 640);
            await page.playwright.screenshot({ path: path.resolve(process.env.QUORVEL_SCREENSHOTS, `web-page-${code}.png`), fullPage: true });
          }
        } finally {
          await page.close();
          await engine.close();
        }
      });
    }

    test('the browser\'s first language the page has, matched by region and script, else English', async () => {
      const engine = await engines[engineName]();
      const page = await engine.open(fileUrl);
      try {
        await whenReady(page);
        const cases = [[['pt'], 'pt-BR'], [['pt-PT'], 'pt-BR'], [['pt-BR'], 'pt-BR'], [['zh-TW'], 'zh-Hant'],
          [['zh-HK'], 'zh-Hant'], [['zh-Hant'], 'zh-Hant'], [['zh'], 'zh-Hans'], [['zh-CN'], 'zh-Hans'], [['zh-SG'], 'zh-Hans'],
          [['fr-CA', 'de'], 'fr'], [['nb', 'de-AT', 'fr'], 'de'], [['es-419'], 'es'], [['EN-us'], 'en'], [['ar-EG'], 'ar'],
          [['sr', 'nb'], 'en'], [[], 'en'], [['not a tag', 'ja-JP'], 'ja']];
        const chosen = await page.evaluate((cases) => cases.map(([preferred]) => window.quorvel.languageFor(preferred)), cases);
        assert.deepEqual(chosen, cases.map(([, expected]) => expected));
      } finally {
        await page.close();
        await engine.close();
      }
    });

    // A card's list holds thousands of entries, whose texts are shown anew a few hundred at a
    // time: every one ends in the language chosen last, though another was chosen before the
    // first was all shown; and so does every one made before the language was chosen and not yet
    // in the list then (an entry joins it when the list is drawn, once those before it are done).
    const listNames = (count) => Array.from({ length: count }, (_, index) => `${String(index).padStart(4, '0')}.gba`);
    const inGerman = (names) => {
      const de = languageFile('de');
      return names.map((name) => [de.outcomeRemoved.other.replace('{count}', '10'), de.downloadFixed.replace('{name}', name), de.printed]);
    };
    async function listShownAs(page, expected) {
      const shownNow = () => [...document.querySelectorAll('#results > li')].map((item) =>
        [item.querySelector('.outcome').textContent, item.querySelector('a').textContent, item.querySelector('summary').textContent]);
      let shown = await page.evaluate(shownNow);
      for (const deadline = Date.now() + 60000; !isDeepStrictEqual(shown, expected) && Date.now() < deadline;) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        shown = await page.evaluate(shownNow);
      }
      assert.deepEqual(shown, expected);
    }

    test('a long list is shown anew whole in the language chosen last', async () => {
      const engine = await engines[engineName]();
      const page = await engine.open(fileUrl);
      try {
        await whenReady(page);
        const names = listNames(700);
        await collectionAfter(page, () => dropTree(page, { card: Object.fromEntries(names.map((name) => [name, { image: [100, 10] }])) }));
        await chooseLanguage(page, 'fr');
        await chooseLanguage(page, 'de');
        await listShownAs(page, inGerman(names));
      } finally {
        await page.close();
        await engine.close();
      }
    });

    test('entries made before the language is chosen, and not yet in the list, are shown in it', async () => {
      const engine = await engines[engineName]();
      const page = await engine.open(fileUrl);
      try {
        await whenReady(page);
        // The first four are held in their turns: their entries are made, and none is drawn yet.
        const names = listNames(400);
        const held = names.slice(0, 4);
        await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
        await dropTree(page, { card: Object.fromEntries(names.map((name) => [name, { image: [100, 10], held: held.includes(name) }])) });
        await until(page, (first) => first.every((name) => window.quorvelTestRead.includes(`/card/${name}`)), held);
        await chooseLanguage(page, 'de');
        await page.evaluate(() => window.quorvelTestLetGo());
        await until(page, () => document.body.dataset.state === 'done');
        await listShownAs(page, inGerman(names));
      } finally {
        await page.close();
        await engine.close();
      }
    });

    test('every language, at 360 and 1280 pixels wide: nothing cut or sticking out, and no axe violation', async () => {
      const engine = await engines[engineName]();
      const page = await engine.open(fileUrl);
      try {
        await whenReady(page);
        await collectionAfter(page, () => dropTree(page, collection()));
        await page.evaluate(() => { for (const details of document.querySelectorAll('details')) details.open = true; });
        const found = [];
        for (const width of [360, 1280]) {
          await page.resize(width, 800);
          for (const code of codes) {
            await chooseLanguage(page, code);
            await until(page, (code) => document.documentElement.lang === code, code);
            for (const problem of await outOfTheirBoxes(page)) found.push(`${code} at ${width} px: ${problem}`);
            for (const violation of await axeViolations(page)) found.push(`${code} at ${width} px: ${violation}`);
          }
        }
        assert.deepEqual(found, []);
      } finally {
        await page.close();
        await engine.close();
      }
    });
  });
}
