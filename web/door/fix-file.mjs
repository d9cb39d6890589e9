// One run of the core on one file, carried out by the page: the run's requests (core.mjs) carried
// out on the file (../reads/rom-file.mjs), a picked or dropped File or a handle fixed in place, as
// the program carries them out on its RomFile, and what the run prints shown as it comes.
import { FileInPlace, PickedFile } from '../reads/rom-file.mjs';
import { fillsBuffers, giveBack, takeBuffer } from '../reads/stretch.mjs';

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
// cleared, its fixed image. Where the engine streams into buffers, each read goes into one kept
// for the next run. The run's number is let go however the run ends.
export async function fixFile(core, { file, handle, writable }, name, show, begin = () => {}) {
  const run = core.run(name);
  const output = outputShown(show, begin);
  let buffer = null;
  try {
    buffer = fillsBuffers ? takeBuffer(core.largestRead) : null;
    const rom = handle ? new FileInPlace(handle, writable, output.waiting, buffer) : new PickedFile(file, output.waiting, buffer);
    for (let step = run.start(); ;) {
      output.print(step.print);
      switch (step.request) {
        case 'open':
          step = run.opened(await rom.open());
          break;
        case 'tellState':
          step = run.stateIs(await rom.state());
          break;
        case 'read':
          step = run.bytesRead(await rom.read(step.range, step.readFrom));
          break;
        case 'clear':
          step = run.cleared(await rom.clear(step.range));
          break;
        case 'end':
          output.waiting();
          return { output: output.text, result: step, file: rom.file, fixed: rom.fixed };
        default:
          throw new Error(`the core asked for ${step.request}, which the page does not know`);
      }
    }
  } finally {
    run.end();
    if (buffer) giveBack(buffer);
  }
}
