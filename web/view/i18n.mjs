// The page's own words in its user's language. Every language is a file of web/lang/ holding
// every text of the page's own, named in web/lang/languages.json; the page holds them all.
// A text is a string with {placeholders}, or one string for each plural category of the
// language (Intl.PluralRules), chosen by the number given as {count}. The values put in are
// numbers (written as the language writes them), file names (shown as they are, left to right),
// lists of them (Intl.ListFormat), other texts, or elements. What is shown through show() is
// shown anew, in the new language, whenever the language is changed.
import languages from 'quorvel:languages';

export const languageCodes = Object.keys(languages);
let current = 'en';
const storageKey = 'quorvel-language';
// The language's plural rules, number and list formats, made once each: making them takes time.
const formats = new Map();
function formatsOf(code) {
  if (!formats.has(code)) {
    formats.set(code, { plural: new Intl.PluralRules(code), number: new Intl.NumberFormat(code),
      list: new Intl.ListFormat(code, { type: 'conjunction' }) });
  }
  return formats.get(code);
}
// What each element shows, to show it again in another language.
const shown = new Map();

// The first of the browser's languages that the page has, matched by language and script (so
// that zh-TW and zh-HK are Traditional Chinese, zh, zh-CN and zh-SG Simplified, pt and pt-PT
// Brazilian Portuguese), else English.
export function languageFor(preferred) {
  const key = (tag) => {
    try {
      const { language, script } = new Intl.Locale(tag).maximize();
      return `${language}-${script}`;
    } catch {
      return '';
    }
  };
  for (const tag of preferred) {
    const found = languageCodes.find((code) => code.toLowerCase() === String(tag).toLowerCase()) ??
      languageCodes.find((code) => key(code) === key(tag));
    if (found) return found;
  }
  return 'en';
}

// The language chosen last time, where the browser keeps it, or else the browser's.
export function startingLanguage() {
  let kept = null;
  try {
    kept = localStorage.getItem(storageKey);
  } catch {
    // a page from a file, in some browsers, may keep nothing
  }
  return languageCodes.includes(kept) ? kept : languageFor(navigator.languages ?? [navigator.language]);
}

export const language = () => current;
export const nameOf = (code) => languages[code].languageName;

const isRightToLeft = (code) => {
  const locale = new Intl.Locale(code);
  const info = locale.textInfo ?? locale.getTextInfo?.();
  return info ? info.direction === 'rtl' : ['ar', 'he', 'fa', 'ur'].includes(locale.language);
};

// The text as nodes: strings, and elements for the file names and other elements put in.
export function nodes(key, values = {}) {
  let message = languages[current][key];
  // A browser whose plural rules are older than the texts' may name no category of theirs.
  if (typeof message === 'object') message = message[formatsOf(current).plural.select(values.count)] ?? message.other;
  const result = [];
  for (const piece of message.split(/(\{\w+\})/)) {
    const name = /^\{(\w+)\}$/.exec(piece)?.[1];
    if (!name) {
      if (piece) result.push(piece);
      continue;
    }
    result.push(...valueNodes(values[name]));
  }
  return result;
}

// A file name or path, as it is, left to right whatever the language around it.
export function nameElement(text) {
  const element = document.createElement('span');
  element.className = 'name';
  element.dir = 'ltr';
  element.textContent = text;
  return element;
}

function valueNodes(value) {
  if (typeof value === 'number') return [formatsOf(current).number.format(value)];
  if (value instanceof Node) return [value];
  if (value && value.name !== undefined) return [nameElement(value.name)];
  if (value && value.key) return nodes(value.key, value.values);
  if (value && value.list) {
    // Each item's nodes where ListFormat puts its element.
    const items = value.list.map(valueNodes);
    const parts = formatsOf(current).list.formatToParts(items.map((_, index) => String(index)));
    let next = 0;
    return parts.flatMap((part) => (part.type === 'element' ? items[next++] : [part.value]));
  }
  return [String(value ?? '')];
}

// The text as a string, for attributes and the document's title.
export const text = (key, values) => nodes(key, values).map((node) => (typeof node === 'string' ? node : node.textContent)).join('');

// Shows the text in the element, now and in whatever language is chosen later; `how` may show it
// otherwise (in an attribute, say), given the text's nodes.
export function show(element, key, values = {}, how = (made) => element.replaceChildren(...made)) {
  const render = () => how(nodes(key, values));
  shown.set(element, render);
  render();
}

// What the element shows now, to show again later (restore()), and forgetting it.
export const showing = (element) => shown.get(element);
export function restore(element, render) {
  if (render) {
    shown.set(element, render);
    render();
  } else {
    shown.delete(element);
    element.replaceChildren();
  }
}

// Changes the page's language at once, keeping what is on it, and keeps the choice.
export function setLanguage(code, keep = true) {
  current = languageCodes.includes(code) ? code : 'en';
  document.documentElement.lang = current;
  document.documentElement.dir = isRightToLeft(current) ? 'rtl' : 'ltr';
  for (const [element, render] of shown) {
    if (element.isConnected || element === document.documentElement) render();
    else shown.delete(element);
  }
  if (keep) {
    try {
      localStorage.setItem(storageKey, current);
    } catch {
      // not kept
    }
  }
}
