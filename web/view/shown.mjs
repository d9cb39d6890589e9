// What both views show of the runs: what a run's result means, in a sentence, the note on the
// files left alone, the lines as the program printed them, and what is cleared when a new choice
// starts. The lines are the core's, as the command line prints them; every other word is the
// page's, in its language (i18n.mjs), told from the runs' results.
import { restore, show } from './i18n.mjs';

// Texts made of others, one sentence after another.
export const sentences = (first, ...rest) => (rest.length === 0 ? first
  : { key: 'sentences', values: { first, second: sentences(...rest) } });
export const name = (path) => ({ name: path });

// What a run's result means, in a sentence.
// `maxImageSize()` is the largest image the core fixes.
export function outcomeOf({ outcome, cleared }, maxImageSize) {
  switch (outcome) {
    case 'removed': return { key: 'outcomeRemoved', values: { count: cleared.length } };
    case 'nothing-changed': return { key: 'outcomeNothingChanged' };
    case 'cant-open': return { key: 'outcomeCantOpen' };
    case 'too-large': return { key: 'outcomeTooLarge', values: { count: maxImageSize() } };
    case 'cant-write': return { key: 'outcomeCantWrite' };
    default: return { key: 'outcomeCantRead' };
  }
}

// The note on the files left alone (../collect.mjs): how many, a handful by name, how many more,
// and why.
export function leftAloneNote({ count, named, more, shared }) {
  const names = named.map(name);
  if (more > 0) names.push({ key: 'moreLeftAlone', values: { count: more } });
  return sentences({ key: 'leftAlone', values: { count, names: { list: names } } },
    { key: shared ? 'leftAloneWhyShared' : 'leftAloneWhy' });
}

export const showValue = (element, value) => show(element, value.key, value.values);

// Dot lines longer than this are shown shortened, with their count: a 16 MiB run has 65,536 dots,
// which would push the outcome screens down and take the browser long to draw. The element's
// text stays exactly the program's output; the rest of the dots are there, not drawn.
const dotsShown = 16;
export function showLines(pre, output) {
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

export function setState(state) {
  document.body.dataset.state = state;
}

// What either view clears when a new choice starts (a share's button to fix it too), and whether
// the collection's view is the one shown.
export function startChoice({ message, output, outcome, download, announcement, fixShared, collection }, asCollection) {
  setState('working');
  fixShared.hidden = true;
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
