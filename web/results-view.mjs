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

// What went wrong in making the zip, in the page's own words: never the browser's.
function zipFailure(error) {
  if (error instanceof FileChanged) return { key: 'zipChanged', values: { name: name(error.path) } };
  return { key: 'zipFailed' };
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

export function singleView({ message, output, outcome, download, announcement }, largestImage) {
  let offered = null;
  const changedNote = (path) => show(message, 'downloadChanged', { name: name(path) });
  checkBeforeSaving(download, () => offered, (fixed) => changedNote(fixed.file.name));
  return {
    // A run, with the files left alone beside it, if any.
    start(leftAlone) {
      setState('working');
      restore(message, null);
      if (leftAlone) showValue(message, leftAloneNote(leftAlone));
      restore(announcement, null);
      output.textContent = '';
      restore(outcome, null);
      download.hidden = true;
      offered = null;
      if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
      download.removeAttribute('href');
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

export function collectionView({ message, output, outcome, download, announcement, collection }, largestImage) {
  const { summary, notFixed, results, downloadAll, leftAlone: leftAloneElement } = collection;
  let counts = null;
  let fixed = [];
  let notFixedLinks = [];
  let leftAloneShown = null;
  // The entries made and not yet in the list, hidden beside it (in the page, so that they are
  // shown anew in another language too), and how many were made in all. Each time the list
  // grows, a browser may lay all of it out again: a list grown one entry at a time would cost
  // each entry the time of all those before it. So entries join it together, once a frame at
  // most, and only once they are an eighth as many as those in it (or the runs are done): a card's
  // worth is laid out a few dozen times, not once for each file. The names not fixed join with
  // them, so that each links to an entry shown.
  const waiting = document.createElement('ol');
  waiting.hidden = true;
  results.after(waiting);
  let made = 0;
  let joined = 0;
  let frame = 0;
  const joinTheList = () => {
    cancelAnimationFrame(frame);
    frame = 0;
    joined = made;
    results.append(...waiting.children);
    if (notFixedLinks.length > 0) {
      show(notFixed, 'notFixed', { names: { list: [...notFixedLinks] } });
      notFixed.hidden = false;
    }
  };
  const joinSoon = () => {
    if (frame === 0 && (made - joined) * 8 >= joined) frame = requestAnimationFrame(joinTheList);
  };
  // Each collection's own number: what was made for one is never shown for another.
  let shownNow = 0;
  const summaryOf = () => ({ key: 'summary', values: { done: counts.done, all: counts.all,
    fixed: { key: 'fixedCount', values: { count: counts.fixed } },
    ok: { key: 'okCount', values: { count: counts.ok } },
    failed: { key: 'failedCount', values: { count: counts.failed } } } });

  // The zip is made when it is asked for, not with the runs, since reading every fixed image
  // again takes a while; and made anew each time, reading each file again, since a file may
  // have changed since the last one. Until then the link leads nowhere, but is there to be
  // reached and followed like any other.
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
    // Ends what the collection shown was making: a new choice is being dealt with.
    stop() {
      shownNow += 1;
      forgetZip();
      cancelAnimationFrame(frame);
      frame = 0;
    },
    // A collection of `all` files, and the files left alone, if any.
    start(all, leftAlone) {
      this.stop();
      setState('working');
      restore(message, null);
      restore(announcement, null);
      output.textContent = '';
      restore(outcome, null);
      download.hidden = true;
      downloadAll.hidden = true;
      for (const link of [...results.querySelectorAll('a[href^="blob:"]'), ...waiting.querySelectorAll('a[href^="blob:"]')]) {
        URL.revokeObjectURL(link.href);
      }
      results.replaceChildren();
      waiting.replaceChildren();
      made = 0;
      joined = 0;
      counts = { all, done: 0, fixed: 0, ok: 0, failed: 0 };
      fixed = [];
      notFixedLinks = [];
      showValue(summary, summaryOf());
      summary.hidden = false;
      restore(notFixed, null);
      notFixed.hidden = true;
      leftAloneShown = leftAlone ? leftAloneNote(leftAlone) : null;
      restore(leftAloneElement, null);
      if (leftAloneShown) showValue(leftAloneElement, leftAloneShown);
    },
    // One file's entry, in the order fixed: its path, what its run means, its lines, collapsed,
    // and its own download when bytes were cleared.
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
      joinSoon();
      return {
        show(printed) {
          pre.textContent += printed;
        },
        finish(run) {
          const { status, cleared } = run.result;
          showLines(pre, run.output);
          item.dataset.status = String(status);
          showValue(meaning, outcomeOf(run.result, largestImage));
          counts.done += 1;
          if (status !== 0) {
            counts.failed += 1;
            // Named under the summary, each a link to its entry, so that none is lost in a long list.
            const link = document.createElement('a');
            link.href = `#${item.id}`;
            link.dir = 'ltr';
            link.textContent = path;
            notFixedLinks.push(link);
            joinSoon();
          } else if (cleared === null) counts.ok += 1;
          else counts.fixed += 1;
          if (run.fixed) {
            const image = run.fixed;
            fixed.push({ path, fixed: image });
            const link = document.createElement('a');
            show(link, 'downloadFixed', { name: name(run.file.name) });
            offer(link, blobOf(image), run.file.name);
            checkBeforeSaving(link, () => image, () => show(message, 'downloadChanged', { name: name(path) }));
            meaning.after(' ', link);
          }
          showValue(summary, summaryOf());
        },
      };
    },
    finish() {
      joinTheList();
      const zip = fixed.length >= 2;
      downloadAll.hidden = !zip;
      const told = [{ key: 'sentence', values: { text: summaryOf() } }];
      if (notFixedLinks.length > 0) told.push({ key: 'notFixedSentence', values: { names: { list: notFixedLinks.map((link) => name(link.textContent)) } } });
      if (leftAloneShown) told.push(leftAloneShown);
      if (zip) told.push({ key: 'zipFollows' });
      showValue(announcement, sentences(...told));
      setState('done');
    },
  };
}
