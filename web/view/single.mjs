// What a person sees of a run on one file: its lines, what they mean, and its download link. The
// screen reader is told once, when it is done, and again in another language when the language is
// changed.
import { checkBeforeSaving, offer } from '../downloads/links.mjs';
import { fixedBlob } from '../downloads/fixed-image.mjs';
import { show } from './i18n.mjs';
import { leftAloneNote, name, outcomeOf, sentences, setState, showLines, showValue, startChoice } from './shown.mjs';

export function singleView(parts, maxImageSize) {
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
      const meaning = outcomeOf(run.result, maxImageSize);
      showValue(outcome, meaning);
      if (run.fixed) {
        offered = run.fixed;
        offer(download, fixedBlob(run.fixed), fileName);
        show(download, 'downloadFixed', { name: name(fileName) });
        download.hidden = false;
      }
      showValue(announcement, run.fixed
        ? sentences(meaning, { key: 'downloadFollows', values: { name: name(fileName) } }) : meaning);
      setState('done');
    },
    // A message (a text's key, or a text with its values) instead of a run, and the files left
    // alone, if any.
    say(said, leftAlone) {
      this.start(null);
      const text = typeof said === 'string' ? { key: said } : said;
      showValue(message, leftAlone ? sentences(text, leftAloneNote(leftAlone)) : text);
      setState('done');
    },
  };
}
