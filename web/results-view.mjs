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
  const { summary, results, downloadAll, leftAlone } = collection;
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
    try {
      offer(downloadAll, await zipOf(fixed), downloadAll.download);
    } finally {
      zipping = false;
    }
    downloadAll.click();
  });

  return {
    // A collection of `all` files, and how many in its folders were left alone.
    start(all, skipped) {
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
      leftAlone.textContent = skipped === 0 ? '' : `${skipped} other ${skipped === 1 ? 'file' : 'files'} in the folders ` +
        'left alone: inside a folder only .gba files are fixed, so saves and everything else are never read or changed.';
    },
    // One file's entry, in the order fixed: its path, its outcome, its lines, collapsed, and its
    // own download when bytes were cleared.
    add(path) {
      const item = document.createElement('li');
      item.dataset.path = path;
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
          if (status !== 0) counts.failed += 1;
          else if (run.cleared === null) counts.ok += 1;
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
      announcement.textContent = `${countLine()}.${leftAlone.textContent ? ` ${leftAlone.textContent}` : ''}` +
        (zip ? ' The link to download all fixed files follows the summary.' : '');
      setState('done');
    },
  };
}
