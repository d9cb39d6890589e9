// Every language of the page against its English: the same texts, no text that English lacks,
// the same placeholders in each, and every plural category that the language's Intl.PluralRules
// uses, no more; every language file in the list, and every one in the list there. A text missing
// from a language fails here rather than show in English on the page. Needs no browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

const folder = new URL('../../web/lang/', import.meta.url);
const read = (name) => JSON.parse(fs.readFileSync(new URL(name, folder), 'utf8'));
const codes = read('languages.json');
const english = read('en.json');
const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort();
const forms = (message) => (typeof message === 'string' ? [message] : Object.values(message));
const englishPlaceholders = (key) => [...new Set(forms(english[key]).flatMap(placeholders))].sort();

test('the list names each language file once, English first', () => {
  const files = fs.readdirSync(folder).filter((name) => name.endsWith('.json') && name !== 'languages.json')
    .map((name) => name.replace(/\.json$/, ''));
  assert.equal(codes[0], 'en');
  assert.equal(new Set(codes).size, codes.length, 'a language listed twice');
  assert.deepEqual([...codes].sort(), files.sort(), 'the list and the files of web/lang/');
  for (const code of codes) assert.doesNotThrow(() => new Intl.Locale(code), code);
});

for (const code of codes) {
  test(`${code}: every text of the English, with its placeholders and plural forms`, () => {
    const texts = read(`${code}.json`);
    assert.deepEqual(Object.keys(texts).sort(), Object.keys(english).sort(), `${code}: its texts`);
    const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
    for (const [key, message] of Object.entries(texts)) {
      assert.equal(typeof message, typeof english[key], `${code} ${key}: a plural text where English has one, and no other`);
      if (typeof message === 'object') {
        assert.deepEqual(Object.keys(message).sort(), [...categories].sort(), `${code} ${key}: the plural categories of ${code}`);
      }
      for (const [form, text] of Object.entries(typeof message === 'object' ? message : { text: message })) {
        assert.equal(typeof text, 'string', `${code} ${key} ${form}`);
        assert.notEqual(text.trim(), '', `${code} ${key} ${form}: empty`);
        assert.deepEqual([...new Set(placeholders(text))].sort(), englishPlaceholders(key), `${code} ${key} ${form}: its placeholders`);
      }
    }
  });
}

test('each language is named in its own words, and each name is its own', () => {
  const names = codes.map((code) => read(`${code}.json`).languageName);
  assert.equal(new Set(names).size, names.length, names.join(', '));
});
