// Every relative link of the README, and of each Markdown document it links to (and so on), names
// a file or folder of the repository and, where it gives an anchor (#part), a heading of that
// document, as GitHub makes a heading's anchor. A document moved or a heading renamed fails here
// until the links to it follow. Links in code are not links; addresses with a scheme are not
// checked. Needs no network.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../', import.meta.url));

// The text as GitHub renders it, for links: fenced code blocks and code spans blanked out, so
// that what is in them is not taken for a link, and HTML comments dropped.
function prose(text) {
  const lines = text.split('\n');
  let fence = null;
  const kept = lines.map((line) => {
    const opening = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
      return '';
    }
    if (opening) {
      fence = opening[1];
      return '';
    }
    return line;
  });
  return kept.join('\n').replace(/<!--[\s\S]*?-->/g, '').replace(/(`+)[\s\S]*?\1/g, '');
}

// GitHub's anchors of a Markdown document's headings: the heading's text in lower case, without
// its markup and without any character but letters, marks, numbers, spaces, hyphens and
// underscores, each space a hyphen; a heading met again gets -1, -2 and so on.
function anchors(text) {
  const found = new Set();
  const seen = new Map();
  const add = (heading) => {
    const words = heading
      .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
      .replace(/<[^>]+>/g, '')
      .replace(/[*`]/g, '')
      .trim()
      .toLowerCase();
    const base = words.replace(/[^\p{L}\p{M}\p{N}\p{Pc} -]/gu, '').replace(/ /g, '-');
    const times = seen.get(base) ?? 0;
    seen.set(base, times + 1);
    found.add(times ? `${base}-${times}` : base);
  };
  const lines = text.split('\n');
  let fence = null;
  lines.forEach((line, at) => {
    const opening = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (opening && opening[1][0] === fence[0] && opening[1].length >= fence.length) fence = null;
      return;
    }
    if (opening) {
      fence = opening[1];
      return;
    }
    const atx = /^ {0,3}#{1,6}(?:\s+(.*?))?(?:\s+#+)?\s*$/.exec(line);
    if (atx) add(atx[1] ?? '');
    else if (line.trim() && !line.startsWith('|') && /^ {0,3}(=+|-+)\s*$/.test(lines[at + 1] ?? '')) add(line);
  });
  return found;
}

// The targets of a document's links and images: inline, reference definitions and HTML.
function targets(text) {
  const kept = prose(text);
  return [
    ...[...kept.matchAll(/!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)].map((match) => match[1]),
    ...[...kept.matchAll(/^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)/gm)].map((match) => match[1]),
    ...[...kept.matchAll(/<(?:a|img)\b[^>]*\b(?:href|src)="([^"]+)"/g)].map((match) => match[1]),
  ];
}

// The documents to check: the README, then each Markdown document a checked one links to.
const documents = ['README.md'];
const problems = new Map();
for (let next = 0; next < documents.length; next++) {
  const name = documents[next];
  const text = fs.readFileSync(path.join(root, name), 'utf8');
  const broken = [];
  for (const target of targets(text)) {
    if (/^[a-z][a-z0-9+.-]*:|^\/\//i.test(target)) continue;
    const [where, anchor] = target.split('#', 2);
    const file = where === '' ? name
      : path.posix.normalize(where.startsWith('/') ? decodeURI(where).slice(1)
        : path.posix.join(path.posix.dirname(name), decodeURI(where)));
    const full = path.join(root, file);
    if (file === '..' || file.startsWith('../') || !fs.existsSync(full)) {
      broken.push(`${target}: no such file in the repository`);
      continue;
    }
    const markdown = file.endsWith('.md') && fs.statSync(full).isFile();
    if (markdown && !documents.includes(file)) documents.push(file);
    if (anchor === undefined) continue;
    if (!markdown) broken.push(`${target}: an anchor in a file that is not Markdown`);
    else if (!anchors(fs.readFileSync(full, 'utf8')).has(decodeURIComponent(anchor))) {
      broken.push(`${target}: ${file} has no heading with that anchor`);
    }
  }
  problems.set(name, broken);
}

for (const [name, broken] of problems) {
  test(`${name}: every relative link names a file, and a heading where it gives an anchor`, () => {
    assert.deepEqual(broken, []);
  });
}

test('the README links to the documents that hold what it leaves out', () => {
  for (const name of ['doc/web-page.md', 'doc/development.md', 'bench/README.md']) {
    assert.ok(problems.has(name), `${name} is not reached from the README`);
  }
});
