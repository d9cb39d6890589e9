// One run of the core on one file, carried out by the page: the run's requests (core.mjs) carried
// out on the file, a picked or dropped File or a handle fixed in place, as the program carries them
// out on its RomFile, and what the run prints shown as it comes.
import { fixedImage, zerosOf } from './fixed-image.mjs';

// The bytes of a stretch of the file, or null when they can't be read (a file changed or gone
// since it was picked).
function readStretch(file, low, high) {
  try {
    return file.slice(low, high).arrayBuffer().then((buffer) => new Uint8Array(buffer), () => null);
  } catch {
    return Promise.resolve(null);
  }
}

// The file's reads, going back from its end: each asked for at once, a stretch at a time, in
// reads of at most `longest` bytes, and the pieces the run asks for made of them.
function readsOf(file, longest) {
  const stretches = [];
  let lowest = Infinity;
  return {
    // The lowest offset asked for yet.
    get lowest() { return lowest; },
    // Asks for what lies from `low` up to what was asked for before (up to `high`, the first
    // time), the highest first.
    askFrom(low, high = lowest) {
      for (let top = Math.min(lowest, high); top > low;) {
        const bottom = Math.max(low, top - longest);
        stretches.push({ low: bottom, high: top, bytes: readStretch(file, bottom, top) });
        top = bottom;
      }
      lowest = Math.min(lowest, low);
    },
    // The bytes of the piece, as the parts of the stretches over it, in order, as many as the
    // file gave; null when a read failed.
    async piece(offset, length) {
      this.askFrom(offset, offset + length);
      const over = stretches.filter((stretch) => stretch.low < offset + length && stretch.high > offset)
        .sort((one, other) => one.low - other.low);
      const got = await Promise.all(over.map((stretch) => stretch.bytes));
      if (got.includes(null)) return null;
      const parts = [];
      for (const [index, stretch] of over.entries()) {
        const from = Math.max(offset, stretch.low);
        const wanted = Math.min(offset + length, stretch.high) - from;
        const part = got[index].subarray(from - stretch.low, from - stretch.low + wanted);
        parts.push(part);
        // A read that came short: the file ends there now.
        if (part.length < wanted) break;
      }
      return parts;
    },
  };
}

async function writeZeros(handle, offset, length) {
  const stream = await handle.createWritable({ keepExistingData: true });
  try {
    await stream.write({ type: 'write', position: offset, data: zerosOf(length) });
  } catch (error) {
    await stream.abort();
    throw error;
  }
  await stream.close();
}

// What the run is told of a File: its size, and its time of change, or a size of null when it
// can't be told. Each is asked of the File once: some browsers ask the system for them each time.
// Chromium gives a File whose file is gone the size 0, and a slice of no bytes of any File is read
// without asking the system: an empty File is one whose whole is still read.
async function stateOf(file) {
  const { size } = file;
  if (!Number.isSafeInteger(size) || size < 0) return [null];
  if (size === 0) {
    try {
      await file.arrayBuffer();
    } catch {
      return [null];
    }
  }
  return [size, file.lastModified];
}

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

// The file a run is carried out on, as RomFile is for the program: opened, its state told, its
// pieces read, its run cleared; `waiting()` is called before each wait on the browser. `file` is
// the File read, `fixed` its fixed image to download when the run is cleared in one.
class RomFile {
  constructor(waiting, longestRead) {
    this.waiting = waiting;
    this.longestRead = longestRead;
    this.file = null;
    this.fixed = null;
    // The last piece read: where it starts, and its parts.
    this.lastPiece = null;
    this.reads = null;
  }

  // Each read costs the browser some time beyond its bytes, so there are as few as can be: one
  // only when the core wants bytes not yet asked for, reaching as far as the core allows, which is
  // furthest once it has taken every byte read before. Resolves with the piece's parts, or null.
  async read({ offset, length }, readAheadFrom) {
    this.reads ??= readsOf(this.file, this.longestRead);
    if (offset < this.reads.lowest) this.reads.askFrom(Math.min(offset, readAheadFrom), offset + length);
    const parts = this.reads.piece(offset, length);
    this.waiting();
    const got = await parts;
    if (got) this.lastPiece = { offset, parts: got };
    return got;
  }
}

// A picked or dropped File: read as it is, its fix a fixed image to download (fixed-image.mjs).
class PickedFile extends RomFile {
  constructor(file, waiting, longestRead) {
    super(waiting, longestRead);
    this.file = file;
  }

  open() { return true; }

  state() { return stateOf(this.file); }

  clear({ offset, length }) {
    const { lastPiece } = this;
    this.fixed = fixedImage(this.file, { start: offset, length, readFrom: lastPiece.offset,
      before: lastPiece.parts, beforeLength: offset - lastPiece.offset });
    return true;
  }
}

// A file fixed in place through its handle, once the permission to write it (`writable`, a
// promise) is given: its state asked again once its end has been read, the zeros written into it.
class FileInPlace extends RomFile {
  constructor(handle, writable, waiting, longestRead) {
    super(waiting, longestRead);
    this.handle = handle;
    this.writable = writable;
  }

  async open() {
    this.waiting();
    try {
      if (!await this.writable) return false;
      this.file = await this.handle.getFile();
      return true;
    } catch {
      return false;
    }
  }

  async state() {
    let now = this.file;
    if (this.lastPiece) {
      this.waiting();
      try {
        now = await this.handle.getFile();
      } catch {
        now = null;
      }
    }
    return now ? stateOf(now) : [null];
  }

  async clear({ offset, length }) {
    this.waiting();
    try {
      await writeZeros(this.handle, offset, length);
      return true;
    } catch {
      return false;
    }
  }
}

// A run on a picked or dropped File (`file`), or on a handle to fix in place (`handle`) with the
// promise of the permission to write it (`writable`), shown by `name`; `show(text)` is told each
// piece of output as it comes, from the run's first wait on, `begin()` before the first. Resolves
// with the output, the run's result, the File and, for a picked or dropped file whose run was
// cleared, its fixed image. As far as the run says may be read ahead is asked for at once, so that
// a long run costs the browser's time for each read a few times, not once for each piece.
export async function fixFile(core, { file, handle, writable }, name, show, begin = () => {}) {
  const run = core.run(name);
  const output = outputShown(show, begin);
  const longestRead = 4 * core.longestPiece;
  const rom = handle ? new FileInPlace(handle, writable, output.waiting, longestRead)
    : new PickedFile(file, output.waiting, longestRead);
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
}
