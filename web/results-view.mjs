// What a person sees of the runs: for one file, its lines, what they mean and its download link;
// for a collection, a list with an entry for each file, a summary that keeps count, and a zip of
// every fixed file. The lines are the core's, as the command line prints them; every other word
// is the page's, in its language (i18n.mjs), told from the runs' results. The screen reader is
// told once, when all is done, and again in another language when the language is changed.
import { blobOf, FileChanged, readFixed } from './fixed-image.mjs';
import { nameElement, restore, show, showing } from './i18n.mjs';
import { zipOf } from './zip.mjs';

// Texts made of others, one sentence after another.
const sentences = (first, ...rest) => (rest.length === 0 ? first
  : { key: 'sentences', values: { first, second: sentences(...rest) } });
const name = (path) => ({ name: path });

// What a run's result means, in a sentence.
// `largestImage()` is the largest image the core fixes.
function outcomeOf({ outcome, cleared }, largestImage) {
  switch (outcome) {
    case 'removed': return { key: 'outcomeRemoved', values: { count: cleared.length } };
    case 'nothing-changed': return { key: 'outcomeNothingChanged' };
    case 'cant-open': return { key: 'outcomeCantOpen' };
    case 'too-large': return { key: 'outcomeTooLarge', values: { count: largestImage() } };
    case 'cant-write': return { key: 'outcomeCantWrite' };
    default: return { key: 'outcomeCantRead' };
  }
}

// The note on the files left alone (collect.mjs): how many, a handful by name, how many more,
// and why.
function leftAloneNote({ count, named, more }) {
  const names = named.map(name);
  if (more > 0) names.push({ key: 'moreLeftAlone', values: { count: more } });
  return sentences({ key: 'leftAlone', values: { count, names: { list: names } } }, { key: 'leftAloneWhy' });
}

const showValue = (element, value) => show(element, value.key, value.values);

// Dot lines longer than this are shown shortened, with their count: a 16 MiB run has 65,536 dots,
// which would push the outcome screens down and take the browser long to draw. The element's
// text stays exactly the program's output; the rest of the dots are there, not drawn.
const dotsShown = 16;
function showLines(pre, output) {
  const nodes = [];
  for (const line of output.split(/(?<=\n)/)) {
    const dots = line.replace(/\n$/, '');
    if (dots.length <= dotsShown || /[^.]/.test(dots)) {
      nodes.push(document.createTextNode(line));
      continue;
    }
    const shortened = document.createElement('span');
    shortened.className = 'dot-line';
    show(shortened, 'dots', { count: dots.length }, (made) => {
      shortened.dataset.count = made.map((node) => (typeof node === 'string' ? node : node.textContent)).join('');
    });
    const hidden = document.createElement('span');
    hidden.className = 'dots-not-drawn';
    hidden.textContent = dots.slice(dotsShown);
    shortened.append(dots.slice(0, dotsShown), hidden);
    nodes.push(shortened, line.slice(dots.length));
  }
  pre.replaceChildren(...nodes);
}

// A link to a fixed image, followed only once the file is found to be as it was fixed
// (fixed-image.mjs); else `changed(fixed)` is called. `fixedOf()` is the image the link stands
// for now; the page's own click after the check is let through.
function checkBeforeSaving(link, fixedOf, changed) {
  let checking = null;
  let checked = false;
  link.addEventListener('click', async (event) => {
    if (checked) {
      checked = false;
      return;
    }
    event.preventDefault();
    const fixed = fixedOf();
    if (!fixed || checking === fixed) return;
    checking = fixed;
    try {
      await readFixed(fixed);
    } catch {
      if (fixedOf() === fixed) changed(fixed);
      return;
    } finally {
      checking = null;
    }
    if (fixedOf() !== fixed || !link.isConnected) return;
    checked = true;
    link.click();
  });
}

function setState(state) {
  document.body.dataset.state = state;
}

// A link to download a Blob under a name, made once it is asked for; the address it had before
// is let go.
function offer(link, blob, fileName) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
}

// What either view clears when a new choice starts, and whether the collection's section is the
// one shown.
function startChoice({ message, output, outcome, download, announcement, collection }, asCollection) {
  setState('working');
  restore(message, null);
  restore(announcement, null);
  output.textContent = '';
  restore(outcome, null);
  download.hidden = true;
  if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
  download.removeAttribute('href');
  collection.downloadAll.hidden = true;
  collection.section.hidden = !asCollection;
}

export function singleView(parts, largestImage) {
  const { message, output, outcome, download, announcement } = parts;
  let offered = null;
  const changedNote = (path) => show(message, 'downloadChanged', { name: name(path) });
  checkBeforeSaving(download, () => offered, (fixed) => changedNote(fixed.file.name));
  return {
    // A run, with the files left alone beside it, if any.
    start(leftAlone) {
      startChoice(parts, false);
      offered = null;
      if (leftAlone) showValue(message, leftAloneNote(leftAlone));
    },
    show(printed) {
      output.textContent += printed;
    },
    // The run's lines, what they mean, its download when it cleared bytes of a picked or
    // dropped file, and the one announcement.
    finish(run, fileName) {
      showLines(output, run.output);
      const meaning = outcomeOf(run.result, largestImage);
      showValue(outcome, meaning);
      if (run.fixed) {
        offered = run.fixed;
        offer(download, blobOf(run.fixed), fileName);
        show(download, 'downloadFixed', { name: name(fileName) });
        download.hidden = false;
      }
      showValue(announcement, run.fixed
        ? sentences(meaning, { key: 'downloadFollows', values: { name: name(fileName) } }) : meaning);
      setState('done');
    },
    // A message instead of a run, and the files left alone, if any.
    say(key, leftAlone) {
      this.start(null);
      showValue(message, leftAlone ? sentences({ key }, leftAloneNote(leftAlone)) : { key });
      setState('done');
    },
  };
}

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

// What went wrong in making the zip, in the page's own words: never the browser's.
function zipFailure(error) {
  if (error instanceof FileChanged) return { key: 'zipChanged', values: { name: name(error.path) } };
  return { key: 'zipFailed' };
}

// The link to a zip of every fixed file. The zip is made when it is asked for, not with the runs,
// since reading every fixed image again takes a while; and made anew each time, reading each file
// again, since a file may have changed since the last one. Until then the link leads nowhere, but
// is there to be reached and followed like any other.
function zipLink(downloadAll, message) {
  let fixed = [];
  // Each collection's own number: what was made for one is never shown for another.
  let shownNow = 0;
  const nowhere = '#';
  downloadAll.href = nowhere;
  let zipUrl = null;
  const forgetZip = () => {
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
  };
  let zipping = null;
  let saving = false;
  downloadAll.addEventListener('click', async (event) => {
    if (saving) return;
    event.preventDefault();
    const collectionShown = shownNow;
    if (zipping === collectionShown) return;
    zipping = collectionShown;
    const note = showing(message);
    show(message, 'makingZip');
    let zip;
    try {
      zip = await zipOf(fixed, () => shownNow !== collectionShown);
    } catch (error) {
      if (shownNow === collectionShown) showValue(message, zipFailure(error));
      return;
    } finally {
      if (zipping === collectionShown) zipping = null;
    }
    if (shownNow !== collectionShown) return;
    restore(message, note);
    forgetZip();
    zipUrl = URL.createObjectURL(zip);
    downloadAll.href = zipUrl;
    saving = true;
    downloadAll.click();
    saving = false;
    downloadAll.href = nowhere;
  });
  return {
    // Ends what the collection shown was making.
    stop() {
      shownNow += 1;
      forgetZip();
    },
    clear() {
      fixed = [];
    },
    add(path, image) {
      fixed.push({ path, fixed: image });
    },
    // Shows the link if there are files enough to zip, and tells whether it did.
    finish() {
      const zip = fixed.length >= 2;
      downloadAll.hidden = !zip;
      return zip;
    },
  };
}

export function collectionView(parts, largestImage) {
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
    // One file's entry, in the order fixed, with its own download when bytes were cleared.
    add(path) {
      const { item, meaning, pre } = list.add(path);
      return {
        show(printed) {
          pre.textContent += printed;
        },
        finish(run) {
          showLines(pre, run.output);
          item.dataset.status = String(run.result.status);
          showValue(meaning, outcomeOf(run.result, largestImage));
          if (run.result.status !== 0) {
            names.add(path, item.id);
            list.joinSoon();
          }
          if (run.fixed) {
            const image = run.fixed;
            zip.add(path, image);
            const link = document.createElement('a');
            show(link, 'downloadFixed', { name: name(run.file.name) });
            offer(link, blobOf(image), run.file.name);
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
