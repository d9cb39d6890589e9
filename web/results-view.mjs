// What a person sees of the runs: for one file, its lines and its download link, as the page has
// always shown them; for a collection, a list with an entry for each file, a summary that keeps
// count, and a zip of every fixed file. The screen reader is told once, when all is done.
import { fixedImage, hasDownload, outcomeOf } from './run-host.mjs';
import { zipOf } from './zip.mjs';

const stoppedNote = 'Quorvel stopped before it finished, so the file may not be fixed. Reload the page to try again.';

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

// What went wrong in making the zip, in a person's words.
function zipFailure(error) {
  if (error && (error.name === 'NotReadableError' || error.name === 'NotFoundError')) {
    return 'a fixed file could not be read again, so it was changed, moved or deleted since it was fixed.';
  }
  return `${error && error.message ? error.message : error}.`;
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
  return {
    start(note) {
      setState('working');
      message.textContent = note || '';
      announcement.textContent = '';
      output.textContent = '';
      download.hidden = true;
      if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
      download.removeAttribute('href');
    },
    show(text) {
      output.textContent += text;
    },
    // The run's outcome, its download when it cleared bytes of a picked or dropped file, and the
    // one announcement.
    finish(run, name, stopped) {
      showLines(output, run.output);
      const offered = hasDownload(run) && !stopped;
      if (stopped) message.textContent = stoppedNote;
      if (offered) {
        offer(download, fixedImage(run), name);
        download.textContent = `Download the fixed ${name}`;
        download.hidden = false;
      }
      const outcome = stopped ? stoppedNote : outcomeOf(run.output);
      announcement.textContent = offered ? `${outcome}. The link to download the fixed ${name} follows the lines.` : outcome;
      setState('done');
    },
    say(note) {
      this.start(note);
      setState('done');
    },
  };
}

export function collectionView({ message, output, download, announcement, collection }) {
  const { summary, notFixed, results, downloadAll, leftAlone } = collection;
  let counts = null;
  let fixed = [];
  const countLine = () => `${counts.done} of ${counts.all} done: ${counts.fixed} fixed, ${counts.ok} already ok, ` +
    `${counts.failed} not fixed`;

  let zipping = false;
  downloadAll.addEventListener('click', async (event) => {
    if (downloadAll.href.startsWith('blob:')) return;
    // Made when asked for, not with the runs: reading every fixed image again takes a while.
    event.preventDefault();
    if (zipping) return;
    zipping = true;
    const note = message.textContent;
    message.textContent = 'Making the zip of the fixed files…';
    try {
      offer(downloadAll, await zipOf(fixed), downloadAll.download);
      message.textContent = note;
    } catch (error) {
      message.textContent = `The zip could not be made: ${zipFailure(error)} Choose the files again to fix them anew.`;
      return;
    } finally {
      zipping = false;
    }
    downloadAll.click();
  });

  return {
    // A collection of `all` files, and the note on the files left alone.
    start(all, note) {
      setState('working');
      message.textContent = '';
      announcement.textContent = '';
      output.textContent = '';
      download.hidden = true;
      downloadAll.hidden = true;
      if (downloadAll.href.startsWith('blob:')) URL.revokeObjectURL(downloadAll.href);
      downloadAll.removeAttribute('href');
      for (const link of results.querySelectorAll('a[href^="blob:"]')) URL.revokeObjectURL(link.href);
      results.replaceChildren();
      counts = { all, done: 0, fixed: 0, ok: 0, failed: 0 };
      fixed = [];
      summary.textContent = countLine();
      summary.hidden = false;
      notFixed.replaceChildren('Not fixed: ');
      notFixed.hidden = true;
      leftAlone.textContent = note;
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
        finish(run, status, stopped) {
          showLines(pre, run.output);
          item.dataset.status = String(status ?? 1);
          outcome.textContent = stopped ? stoppedNote : outcomeOf(run.output);
          counts.done += 1;
          if (status !== 0) {
            counts.failed += 1;
            // Named under the summary, each a link to its entry, so that none is lost in a long list.
            const link = document.createElement('a');
            link.href = `#${item.id}`;
            link.textContent = path;
            notFixed.append(...(counts.failed > 1 ? [', '] : []), link);
            notFixed.hidden = false;
          } else if (run.cleared === null) counts.ok += 1;
          else counts.fixed += 1;
          if (status === 0 && hasDownload(run)) {
            const image = fixedImage(run);
            fixed.push({ path, blob: image, lastModified: run.file.lastModified });
            const link = document.createElement('a');
            link.textContent = `Download the fixed ${run.file.name}`;
            offer(link, image, run.file.name);
            outcome.after(' ', link);
          }
          summary.textContent = countLine();
        },
      };
    },
    finish(stopped) {
      if (stopped) message.textContent = stoppedNote;
      const zip = fixed.length >= 2;
      downloadAll.hidden = !zip;
      announcement.textContent = `${countLine()}.${notFixed.hidden ? '' : ` ${notFixed.textContent}.`}` +
        `${leftAlone.textContent ? ` ${leftAlone.textContent}` : ''}` +
        (zip ? ' The link to download all fixed files follows the summary.' : '');
      setState('done');
    },
  };
}
