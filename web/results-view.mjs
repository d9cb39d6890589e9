// What a person sees of the runs: for one file, its lines and its download link, as the page has
// always shown them; for a collection, a list with an entry for each file, a summary that keeps
// count, and a zip of every fixed file. The screen reader is told once, when all is done.
import { blobOf, FileChanged, readFixed } from './fixed-image.mjs';
import { zipOf } from './zip.mjs';

// A run's outcome: its last line, as the core gives it.
const outcomeOf = (run) => run.result.lastLine.replace(/\n$/, '');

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
    shortened.dataset.count = `${dots.length.toLocaleString('en-US')} dots`;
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
  if (error instanceof FileChanged) {
    return `The zip could not be made: ${error.path} has been changed, moved or deleted since it was fixed. ` +
      'Choose the files again to fix them anew.';
  }
  return 'The zip could not be made: the browser could not make the file. Try again, or download the files one by one.';
}

const changedNote = (name) => `${name} has been changed, moved or deleted since it was fixed, so it was not downloaded. ` +
  'Choose it again to fix it anew.';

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

// The note on the files left alone (collect.mjs), each name in an element of its own.
function noteNodes(leftAlone) {
  if (!leftAlone) return [];
  const { count, named, more } = leftAlone;
  const nodes = [count === 1 ? '1 file that is not a ROM image was left alone: '
    : `${count} files that are not ROM images were left alone: `];
  named.forEach((path, index) => {
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = path;
    if (index > 0) nodes.push(', ');
    nodes.push(name);
  });
  if (more > 0) nodes.push(` and ${more} more`);
  nodes.push('. Of several files, and in folders, only .gba files are fixed, so saves and everything else are ' +
    'never read or changed; choose a file on its own to fix it whatever its name.');
  return nodes;
}

function setState(state) {
  document.body.dataset.state = state;
}

// A link to download a Blob under a name, made once it is asked for; the address it had before
// is let go.
function offer(link, blob, name) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(blob);
  link.download = name;
}

export function singleView({ message, output, download, announcement }) {
  let offered = null;
  checkBeforeSaving(download, () => offered, (fixed) => { message.textContent = changedNote(fixed.file.name); });
  return {
    // A run, with the files left alone beside it, if any.
    start(leftAlone) {
      setState('working');
      message.replaceChildren(...noteNodes(leftAlone));
      announcement.textContent = '';
      output.textContent = '';
      download.hidden = true;
      offered = null;
      if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
      download.removeAttribute('href');
    },
    show(text) {
      output.textContent += text;
    },
    // The run's outcome, its download when it cleared bytes of a picked or dropped file, and the
    // one announcement.
    finish(run, name) {
      showLines(output, run.output);
      const withDownload = run.fixed !== null;
      if (withDownload) {
        offered = run.fixed;
        offer(download, blobOf(run.fixed), name);
        download.textContent = `Download the fixed ${name}`;
        download.hidden = false;
      }
      const outcome = outcomeOf(run);
      announcement.textContent = withDownload ? `${outcome}. The link to download the fixed ${name} follows the lines.` : outcome;
      setState('done');
    },
    say(text, leftAlone) {
      this.start(leftAlone);
      message.prepend(leftAlone ? `${text} ` : text);
      setState('done');
    },
  };
}

export function collectionView({ message, output, download, announcement, collection }) {
  const { summary, notFixed, results, downloadAll, leftAlone: leftAloneNote } = collection;
  let counts = null;
  let fixed = [];
  // Each collection's own number: what was made for one is never shown for another.
  let shown = 0;
  const countLine = () => `${counts.done} of ${counts.all} done: ${counts.fixed} fixed, ${counts.ok} already ok, ` +
    `${counts.failed} not fixed`;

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
    const collectionShown = shown;
    if (zipping === collectionShown) return;
    zipping = collectionShown;
    const note = [...message.childNodes];
    message.textContent = 'Making the zip of the fixed files…';
    let zip;
    try {
      zip = await zipOf(fixed, () => shown !== collectionShown);
    } catch (error) {
      if (shown === collectionShown) message.textContent = zipFailure(error);
      return;
    } finally {
      if (zipping === collectionShown) zipping = null;
    }
    if (shown !== collectionShown) return;
    message.replaceChildren(...note);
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
      shown += 1;
      forgetZip();
    },
    // A collection of `all` files, and the files left alone, if any.
    start(all, leftAlone) {
      this.stop();
      setState('working');
      message.textContent = '';
      announcement.textContent = '';
      output.textContent = '';
      download.hidden = true;
      downloadAll.hidden = true;
      for (const link of results.querySelectorAll('a[href^="blob:"]')) URL.revokeObjectURL(link.href);
      results.replaceChildren();
      counts = { all, done: 0, fixed: 0, ok: 0, failed: 0 };
      fixed = [];
      summary.textContent = countLine();
      summary.hidden = false;
      notFixed.replaceChildren('Not fixed: ');
      notFixed.hidden = true;
      leftAloneNote.replaceChildren(...noteNodes(leftAlone));
    },
    // One file's entry, in the order fixed: its path, its outcome, its lines, collapsed, and its
    // own download when bytes were cleared.
    add(path) {
      const item = document.createElement('li');
      item.dataset.path = path;
      item.id = `file-${results.children.length + 1}`;
      const heading = document.createElement('span');
      heading.className = 'path';
      heading.textContent = path;
      const outcome = document.createElement('span');
      outcome.className = 'outcome';
      const details = document.createElement('details');
      const label = document.createElement('summary');
      label.textContent = 'What Quorvel printed';
      const pre = document.createElement('pre');
      details.append(label, pre);
      item.append(heading, ' ', outcome, details);
      results.append(item);
      return {
        show(text) {
          pre.textContent += text;
        },
        finish(run) {
          const { status, cleared } = run.result;
          showLines(pre, run.output);
          item.dataset.status = String(status);
          outcome.textContent = outcomeOf(run);
          counts.done += 1;
          if (status !== 0) {
            counts.failed += 1;
            // Named under the summary, each a link to its entry, so that none is lost in a long list.
            const link = document.createElement('a');
            link.href = `#${item.id}`;
            link.textContent = path;
            notFixed.append(...(counts.failed > 1 ? [', '] : []), link);
            notFixed.hidden = false;
          } else if (cleared === null) counts.ok += 1;
          else counts.fixed += 1;
          if (run.fixed) {
            const image = run.fixed;
            fixed.push({ path, fixed: image });
            const link = document.createElement('a');
            link.textContent = `Download the fixed ${run.file.name}`;
            offer(link, blobOf(image), run.file.name);
            checkBeforeSaving(link, () => image, () => { message.textContent = changedNote(path); });
            outcome.after(' ', link);
          }
          summary.textContent = countLine();
        },
      };
    },
    finish() {
      const zip = fixed.length >= 2;
      downloadAll.hidden = !zip;
      announcement.textContent = `${countLine()}.${notFixed.hidden ? '' : ` ${notFixed.textContent}.`}` +
        `${leftAloneNote.textContent ? ` ${leftAloneNote.textContent}` : ''}` +
        (zip ? ' The link to download all fixed files follows the summary.' : '');
      setState('done');
    },
  };
}
