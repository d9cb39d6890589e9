// One run of the core on one file, carried out by the page: the run's requests (core.mjs) carried
// out on the file, a picked or dropped File or a handle fixed in place, as the program carries them
// out on its RomFile, and what the run prints shown as it comes.
import { fixedImage, zerosOf } from './fixed-image.mjs';

// Whether a Blob's bytes are streamed straight into a buffer of the page's (a byte stream with a
// reader that fills the buffer it is given): where they can be, a buffer kept from one file to
// the next is filled faster than a new ArrayBuffer is made for each read (Firefox three times as
// fast, Chromium a sixth), since its memory is already the page's. Not once a stream has stalled.
let fillsBuffers = (() => {
  try {
    new Blob().stream().getReader({ mode: 'byob' }).cancel().catch(() => {});
    return true;
  } catch {
    return false;
  }
})();

// How long a stream may give nothing before it is taken for stalled: Chromium's, filling a buffer,
// now and then never give their next bytes, one in some thousands, while the system has them.
// A read of a file, even from a card, gives its first bytes in milliseconds.
const stalledAfter = 2000;
class Stalled extends Error {}

// The buffers runs read into, each as long as the longest read and holding a file's bytes at
// their own offsets, kept while no run has it. A reader's fill moves a buffer's memory to a new
// ArrayBuffer, so `memory` is always the one the last fill gave.
const idleBuffers = [];
let runsReading = 0;
function takeBuffer(length) {
  runsReading += 1;
  return idleBuffers.pop() ?? { length, memory: new ArrayBuffer(length) };
}
// Kept for the next run; once none is under way, one is kept, for the next file.
function giveBack(buffer) {
  runsReading -= 1;
  idleBuffers.push(buffer);
  if (runsReading === 0) idleBuffers.length = 1;
}

// The next bytes of the reader into `view`, or Stalled when none came in time.
function nextInto(reader, view) {
  let timer;
  const stalled = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Stalled()), stalledAfter); });
  return Promise.race([reader.read(view), stalled]).finally(() => clearTimeout(timer));
}

// Streams a Blob into `buffer` from `offset` on, and resolves with how many bytes it gave; rejects
// when a read fails or stalls. The reader is cancelled once the Blob's bytes are all there,
// before its stream says it ended, and on a failure; released on every path, a read still waiting
// with it, so that none is left waiting.
async function fill(buffer, offset, blob) {
  // A read that failed keeps the memory it was given.
  if (buffer.memory.byteLength !== buffer.length) buffer.memory = new ArrayBuffer(buffer.length);
  const reader = blob.stream().getReader({ mode: 'byob' });
  let filled = 0;
  try {
    while (filled < blob.size) {
      const { done, value } = await nextInto(reader, new Uint8Array(buffer.memory, offset + filled, blob.size - filled));
      if (value) buffer.memory = value.buffer;
      if (done) break;
      filled += value.byteLength;
    }
    if (filled === blob.size) await reader.cancel();
  } catch (error) {
    reader.cancel().catch(() => {});
    throw error;
  } finally {
    try {
      reader.releaseLock();
    } catch {
      // An engine that can't release a reader whose read still waits: the stream is let go whole.
    }
  }
  return filled;
}

// A stretch of the file read: resolves with a function that gives its bytes as they are now, or
// with null when they can't be read (a file changed or gone since it was picked). Read into the
// run's `buffer` where there is one, else into an ArrayBuffer of its own, as it is read again
// when its stream stalled.
function readStretch(file, low, high, buffer) {
  try {
    const stretch = file.slice(low, high);
    const own = () => stretch.arrayBuffer().then((bytes) => () => new Uint8Array(bytes));
    if (!buffer) return own().catch(() => null);
    return fill(buffer, low, stretch).then((count) => () => new Uint8Array(buffer.memory, low, count), (error) => {
      if (!(error instanceof Stalled)) return null;
      fillsBuffers = false;
      return own().catch(() => null);
    });
  } catch {
    return Promise.resolve(null);
  }
}

// The file's reads, going back from its end, each one stretch, and the pieces the run asks for
// made of them. A stretch is let go once the run has asked for a piece below it. The parts of a
// piece stand until the next read into the same buffer.
function readsOf(file, buffer) {
  let stretches = [];
  let lowest = Infinity;
  return {
    // The lowest offset asked for yet.
    get lowest() { return lowest; },
    // Asks for what lies from `low` up to what was asked for before (up to `high`, the first
    // time), in one read.
    askFrom(low, high = lowest) {
      const top = Math.min(lowest, high);
      if (top > low) {
        // One read at a time into a buffer: each moves its memory.
        const before = stretches.at(-1)?.bytes;
        const bytes = buffer && before ? before.then(() => readStretch(file, low, top, buffer))
          : readStretch(file, low, top, buffer);
        stretches.push({ low, high: top, bytes });
      }
      lowest = Math.min(lowest, low);
    },
    // The bytes of the piece, as the parts of the stretches over it, in order, as many as the
    // file gave; null when a read failed.
    async piece(offset, length) {
      this.askFrom(offset, offset + length);
      stretches = stretches.filter((stretch) => stretch.low < offset + length);
      const over = stretches.filter((stretch) => stretch.high > offset).sort((one, other) => one.low - other.low);
      const read = await Promise.all(over.map((stretch) => stretch.bytes));
      if (read.includes(null)) return null;
      let got;
      try {
        got = read.map((bytes) => bytes());
      } catch {
        // A stretch read into a buffer whose memory a stalled stream kept: the core's pieces end
        // where reads do, so no piece of a run needs one read before a later one stalled.
        return null;
      }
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
  constructor(waiting, buffer) {
    this.waiting = waiting;
    this.buffer = buffer;
    this.file = null;
    this.fixed = null;
    // The last piece read: where it starts, and its parts.
    this.lastPiece = null;
    this.reads = null;
  }

  // Each read costs the browser some time beyond its bytes, so there are as few as can be: one
  // only when the core wants bytes not yet asked for, reaching as far as the core allows, which is
  // all the bound allows, since the core's pieces end where such reads do. Resolves with the
  // piece's parts, or null.
  async read({ offset, length }, readAheadFrom) {
    this.reads ??= readsOf(this.file, this.buffer);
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
  constructor(file, waiting, buffer) {
    super(waiting, buffer);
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
  constructor(handle, writable, waiting, buffer) {
    super(waiting, buffer);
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
