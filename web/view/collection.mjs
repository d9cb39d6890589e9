// What a person sees of a collection: a list with an entry for each file, a summary that keeps
// count, the names of those not fixed and the link to a zip of every fixed file. The screen reader
// is told once, when all is done, and again in another language when the language is changed.
import { fixedBlob } from '../downloads/fixed-image.mjs';
import { checkBeforeSaving, offer } from '../downloads/links.mjs';
import { nextTurn, turnLength } from '../turns.mjs';
import { forgetLists, nameElement, restore, show, showInList } from './i18n.mjs';
import { leftAloneNote, name, outcomeOf, sentences, setState, showLines, showValue, startChoice } from './shown.mjs';
import { zipLink } from './zip-link.mjs';

// What every entry is made of, its texts left out: its path, what its run means, and its lines,
// collapsed. Each entry is a copy of it: a card's worth of entries is made faster so.
function entryShape() {
  const item = document.createElement('li');
  const entry = document.createElement('div');
  entry.className = 'entry';
  const heading = nameElement('');
  heading.classList.add('path');
  const meaning = document.createElement('span');
  meaning.className = 'outcome';
  const details = document.createElement('details');
  const pre = document.createElement('pre');
  pre.dir = 'ltr';
  details.append(document.createElement('summary'), pre);
  entry.append(heading, ' ', meaning, details);
  item.append(entry);
  return item;
}

// The collection's list, each entry joining it once its run is done, in order, when the list is
// drawn (`join()`). The entries made since the list was last drawn are out of the page (shown
// anew in another language all the same, i18n.mjs): an entry made in the page, even hidden, has
// the browser work out the page's style again at its next frame. Those not yet in the list then
// wait hidden beside it, in the page. Each drawing of the list costs a browser more than the runs
// of the files it shows, and may walk all of it: a list grown one entry at a time would cost each
// entry the time of all those before it. So entries join a few times a second at most
// (`drawing()`), and nothing in the list changes between; and the content of those after the
// first fifty is left out of the drawing while it is out of sight (`.entry`, content-visibility),
// yet in the page: found, read and reached as any other. `joined(inList)` is called each time
// they join.
function entryList(results, joined) {
  const shape = entryShape();
  const waiting = document.createElement('ol');
  waiting.hidden = true;
  results.after(waiting);
  let made = 0;
  let madeSince = [];
  // The entries of the list before, being taken out, and done once they are all out.
  let leaving = null;
  const forget = (item) => {
    const link = item.querySelector('a[href^="blob:"]');
    if (link) URL.revokeObjectURL(link.href);
  };
  return {
    // Joins the entries whose runs are done, in order, up to the first still under way, once
    // those of the list before are out; the others made wait beside it.
    join() {
      const done = [];
      if (!leaving) {
        let item = waiting.firstElementChild;
        for (; item?.dataset.status !== undefined; item = item.nextElementSibling) done.push(item);
        let count = 0;
        if (item === null) while (count < madeSince.length && madeSince[count].dataset.status !== undefined) count += 1;
        done.push(...madeSince.slice(0, count));
        madeSince = madeSince.slice(count);
      }
      if (done.length > 0) results.append(...done);
      if (madeSince.length > 0) waiting.append(...madeSince);
      madeSince = [];
      joined((item) => item.parentNode === results);
    },
    // Resolves once the entries of the list before are out.
    cleared: () => leaving ?? Promise.resolve(),
    // Takes every entry out. A long list's are not drawn from now on, and are taken out from its
    // end (where none that stay is numbered anew), in turns of `turnLength` ms between which the
    // page answers: taking out a card's worth at once keeps a browser busy for a second.
    clear() {
      for (const item of [...waiting.children, ...madeSince]) forget(item);
      waiting.replaceChildren();
      madeSince = [];
      forgetLists();
      made = 0;
      if (leaving) return;
      if (results.childElementCount <= entriesAtOnce) {
        for (const item of results.children) forget(item);
        results.replaceChildren();
        return;
      }
      results.style.contentVisibility = 'hidden';
      leaving = (async () => {
        while (results.lastElementChild) {
          await nextTurn();
          for (const end = performance.now() + turnLength; results.lastElementChild && performance.now() < end;) {
            forget(results.lastElementChild);
            results.lastElementChild.remove();
          }
        }
        results.style.contentVisibility = '';
        leaving = null;
      })();
    },
    // One file's entry.
    add(path) {
      const item = shape.cloneNode(true);
      item.dataset.path = path;
      made += 1;
      item.id = `file-${made}`;
      const [heading, meaning, details] = item.firstChild.children;
      const [label, pre] = details.children;
      heading.textContent = path;
      showInList(label, 'printed');
      madeSince.push(item);
      return { item, meaning, pre };
    },
  };
}

// A list of at most this many entries is taken out at once; a longer one in turns.
const entriesAtOnce = 250;

// How often the list and the summary are drawn at most while runs go on: each drawing costs a
// browser more than the runs of the files it shows.
const drawEvery = 250;

// Calls `draw()` soon after `soon()` is called, and at most once in `drawEvery` milliseconds;
// `now()` draws at once.
function drawing(draw) {
  let timer = 0;
  let last = -Infinity;
  const stop = () => {
    clearTimeout(timer);
    timer = 0;
  };
  const now = () => {
    stop();
    last = performance.now();
    draw();
  };
  return {
    stop,
    now,
    soon() {
      if (timer === 0) timer = setTimeout(now, Math.max(0, last + drawEvery - performance.now()));
    },
  };
}

// The names of the files not fixed, under the summary, each a link to its entry, so that none is
// lost in a long list. Each is shown once its entry is in the list (`show(inList)`).
function notFixedNames(notFixed) {
  let named = [];
  let shown = 0;
  return {
    clear() {
      named = [];
      shown = 0;
      restore(notFixed, null);
      notFixed.hidden = true;
    },
    add(path, item) {
      const link = document.createElement('a');
      link.href = `#${item.id}`;
      link.dir = 'ltr';
      link.textContent = path;
      named.push({ link, item });
    },
    show(inList) {
      const links = named.filter(({ item }) => inList(item)).map(({ link }) => link);
      if (links.length === shown) return;
      shown = links.length;
      show(notFixed, 'notFixed', { names: { list: links } });
      notFixed.hidden = false;
    },
    // The sentence that names them, for the announcement, if any is not fixed.
    told() {
      return named.length === 0 ? null
        : { key: 'notFixedSentence', values: { names: { list: named.map(({ link }) => name(link.textContent)) } } };
    },
  };
}

// The summary that keeps count of the runs, and the announcement that tells it with the rest
// once all are done.
function tally(summary, announcement) {
  let counts = null;
  const summaryOf = () => ({ key: 'summary', values: { done: counts.done, all: counts.all,
    fixed: { key: 'fixedCount', values: { count: counts.fixed } },
    ok: { key: 'okCount', values: { count: counts.ok } },
    failed: { key: 'failedCount', values: { count: counts.failed } } } });
  return {
    start(all) {
      counts = { all, done: 0, fixed: 0, ok: 0, failed: 0 };
      showValue(summary, summaryOf());
      summary.hidden = false;
    },
    count({ status, cleared }) {
      counts.done += 1;
      if (status !== 0) counts.failed += 1;
      else if (cleared === null) counts.ok += 1;
      else counts.fixed += 1;
    },
    show() {
      showValue(summary, summaryOf());
    },
    // The summary, and after it the sentences given that are not null.
    announce(...rest) {
      const told = [{ key: 'sentence', values: { text: summaryOf() } }, ...rest.filter((text) => text !== null)];
      showValue(announcement, sentences(...told));
    },
  };
}

export function collectionView(parts, maxImageSize) {
  const { message, announcement, collection: { summary, notFixed, results, downloadAll, leftAlone: leftAloneElement } } = parts;
  const names = notFixedNames(notFixed);
  const list = entryList(results, (inList) => names.show(inList));
  const counts = tally(summary, announcement);
  const drawn = drawing(() => {
    list.join();
    counts.show();
  });
  const zip = zipLink(downloadAll, message);
  let leftAloneShown = null;
  return {
    // Ends what the collection shown was making: a new choice is being dealt with.
    stop() {
      zip.stop();
      drawn.stop();
    },
    // A collection of `all` files, and the files left alone, if any.
    start(all, leftAlone) {
      this.stop();
      startChoice(parts, true);
      list.clear();
      zip.clear();
      counts.start(all);
      names.clear();
      leftAloneShown = leftAlone ? leftAloneNote(leftAlone) : null;
      restore(leftAloneElement, null);
      if (leftAloneShown) showValue(leftAloneElement, leftAloneShown);
    },
    // One file's entry, in the order fixed, with its own download when bytes were cleared, and its
    // place in the zip. `inFolder` tells a path found in folders from a file's own name. It joins
    // the list once its run is done, and it is shown whole then.
    add(path, inFolder) {
      const { item, meaning, pre } = list.add(path);
      const inZip = zip.place(path, inFolder);
      return {
        finish(run) {
          showLines(pre, run.output);
          item.dataset.status = String(run.result.status);
          const meant = outcomeOf(run.result, maxImageSize);
          showInList(meaning, meant.key, meant.values);
          if (run.result.status !== 0) names.add(path, item);
          if (run.fixed) {
            const image = run.fixed;
            inZip(image);
            const link = document.createElement('a');
            showInList(link, 'downloadFixed', { name: name(run.file.name) });
            offer(link, fixedBlob(image), run.file.name);
            checkBeforeSaving(link, () => image, () => show(message, 'downloadChanged', { name: name(path) }));
            meaning.after(' ', link);
          }
          counts.count(run.result);
          drawn.soon();
        },
      };
    },
    // Resolves once all is shown.
    async finish() {
      await list.cleared();
      drawn.now();
      const zipShown = zip.finish();
      counts.announce(names.told(), leftAloneShown, zipShown ? { key: 'zipFollows' } : null);
      setState('done');
    },
  };
}
