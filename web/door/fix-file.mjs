// One run of the core on one file, carried out by the page: the run's requests (core.mjs) carried
// out on the file (../reads/rom-file.mjs), a picked or dropped File or a handle fixed in place, as
// the program carries them out on its RomFile, and what the run prints shown as it comes.
import { FileInPlace, PickedFile } from '../reads/rom-file.mjs';
import { fillsBuffers, giveBack, takeBuffer } from '../reads/stretches.mjs';

// What the run prints, shown from its first wait on: `begin()` makes the page's view of it ready,
// so that view is not drawn before the first read is under way; `show(text)` is told each piece
// of the output as it comes.
function outputShown(show, begin) {
  let text = '';
  let shown = null;
  const showTheRest = () => {
    if (shown === null) {
      begin();
      shown = 0;
    }
    if (shown < text.length) show(text.slice(shown));
    shown = text.length;
  };
  return {
    get text() { return text; },
    print(more) {
      text += more;
      if (shown !== null) showTheRest();
    },
    // The run waits on the browser now: all printed so far is shown.
    waiting: showTheRest,
  };
}

// A run on a picked or dropped File (`file`), or on a handle to fix in place (`handle`) with the
// promise of the permission to write it (`writable`), shown by `name`; `show(text)` is told each
// piece of output as it comes, from the run's first wait on, `begin()` before the first. Resolves
// with the output, the run's result, the File and, for a picked or dropped file whose run was
// cleared, its fixed image. As far as the run says may be read ahead is asked for at once, so that
// a long run costs the browser's time for each read a few times, not once for each piece; where
// the engine streams into buffers, into one kept for the next run.
export async function fixFile(core, { file, handle, writable }, name, show, begin = () => {}) {
  const run = core.run(name);
  const output = outputShown(show, begin);
  const buffer = fillsBuffers ? takeBuffer(core.longestFileRead) : null;
  const rom = handle ? new FileInPlace(handle, writable, output.waiting, buffer) : new PickedFile(file, output.waiting, buffer);
  try {
    for (let step = run.start(); ;) {
      output.print(step.print);
      switch (step.request) {
        case 'open':
          step = run.opened(await rom.open());
          break;
        case 'tellState':
          step = run.stateIs(...await rom.state());
          break;
        case 'read':
          step = run.pieceRead(await rom.read(step.range, step.readAheadFrom));
          break;
        case 'clear':
          step = run.cleared(await rom.clear(step.range));
          break;
        default:
          output.waiting();
          return { output: output.text, result: run.result(), file: rom.file, fixed: rom.fixed };
      }
    }
  } finally {
    if (buffer) giveBack(buffer);
  }
}
