// What a person sees of a collection: a list with an entry for each file, a summary that keeps
// count, the names of those not fixed and the link to a zip of every fixed file. The screen reader
// is told once, when all is done, and again in another language when the language is changed.
import { fixedBlob } from '../downloads/fixed-image.mjs';
import { checkBeforeSaving, offer } from '../downloads/links.mjs';
import { nameElement, restore, show } from './i18n.mjs';
import { leftAloneNote, name, outcomeOf, sentences, setState, showLines, showValue, startChoice } from './shown.mjs';
import { zipLink } from './zip-link.mjs';

// The collection's list, its entries joining it in batches. The entries made and not yet in the
// list are hidden beside it (in the page, so that they are shown anew in another language too).
// Each time the list grows, a browser may lay all of it out again: a list grown one entry at a
// time would cost each entry the time of all those before it. So entries join it together, once
// a frame at most, and only once they are an eighth as many as those in it (or the runs are
// done): a card's worth is laid out a few dozen times, not once for each file. `joined()` is
// called each time they join.
function entryList(results, joined) {
  const waiting = document.createElement('ol');
  waiting.hidden = true;
  results.after(waiting);
  let made = 0;
  let inList = 0;
  let frame = 0;
  const stop = () => {
    cancelAnimationFrame(frame);
    frame = 0;
  };
  const join = () => {
    stop();
    inList = made;
    results.append(...waiting.children);
    joined();
  };
  return {
    stop,
    join,
    // Joins the entries waiting on a coming frame, if they are enough.
    joinSoon() {
      if (frame === 0 && (made - inList) * 8 >= inList) frame = requestAnimationFrame(join);
    },
    clear() {
      for (const link of [...results.querySelectorAll('a[href^="blob:"]'), ...waiting.querySelectorAll('a[href^="blob:"]')]) {
        URL.revokeObjectURL(link.href);
      }
      results.replaceChildren();
      waiting.replaceChildren();
      made = 0;
      inList = 0;
    },
    // One file's entry: its path, what its run means, and its lines, collapsed.
    add(path) {
      const item = document.createElement('li');
      item.dataset.path = path;
      made += 1;
      item.id = `file-${made}`;
      const heading = nameElement(path);
      heading.classList.add('path');
      const meaning = document.createElement('span');
      meaning.className = 'outcome';
      const details = document.createElement('details');
      const label = document.createElement('summary');
      show(label, 'printed');
      const pre = document.createElement('pre');
      pre.dir = 'ltr';
      details.append(label, pre);
      item.append(heading, ' ', meaning, details);
      waiting.append(item);
      this.joinSoon();
      return { item, meaning, pre };
    },
  };
}

// The names of the files not fixed, under the summary, each a link to its entry, so that none is
// lost in a long list. They are shown with the entries they link to (`show()`).
function notFixedNames(notFixed) {
  let links = [];
  return {
    clear() {
      links = [];
      restore(notFixed, null);
      notFixed.hidden = true;
    },
    add(path, entryId) {
      const link = document.createElement('a');
      link.href = `#${entryId}`;
      link.dir = 'ltr';
      link.textContent = path;
      links.push(link);
    },
    show() {
      if (links.length === 0) return;
      show(notFixed, 'notFixed', { names: { list: [...links] } });
      notFixed.hidden = false;
    },
    // The sentence that names them, for the announcement, if any is not fixed.
    told() {
      return links.length === 0 ? null
        : { key: 'notFixedSentence', values: { names: { list: links.map((link) => name(link.textContent)) } } };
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
  const list = entryList(results, () => names.show());
  const counts = tally(summary, announcement);
  const zip = zipLink(downloadAll, message);
  let leftAloneShown = null;
  return {
    // Ends what the collection shown was making: a new choice is being dealt with.
    stop() {
      zip.stop();
      list.stop();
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
    // place in the zip. `inFolder` tells a path found in folders from a file's own name.
    add(path, inFolder) {
      const { item, meaning, pre } = list.add(path);
      const inZip = zip.place(path, inFolder);
      return {
        show(printed) {
          pre.textContent += printed;
        },
        finish(run) {
          showLines(pre, run.output);
          item.dataset.status = String(run.result.status);
          showValue(meaning, outcomeOf(run.result, maxImageSize));
          if (run.result.status !== 0) {
            names.add(path, item.id);
            list.joinSoon();
          }
          if (run.fixed) {
            const image = run.fixed;
            inZip(image);
            const link = document.createElement('a');
            show(link, 'downloadFixed', { name: name(run.file.name) });
            offer(link, fixedBlob(image), run.file.name);
            checkBeforeSaving(link, () => image, () => show(message, 'downloadChanged', { name: name(path) }));
            meaning.after(' ', link);
          }
          counts.count(run.result);
        },
      };
    },
    finish() {
      list.join();
      const zipShown = zip.finish();
      counts.announce(names.told(), leftAloneShown, zipShown ? { key: 'zipFollows' } : null);
      setState('done');
    },
  };
}
