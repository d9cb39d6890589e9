// One run of the core on one file, carried out by the page: between the run's requests
// (core.mjs), it reads the file's pieces, writes the zeros into a file fixed in place or makes the
// fixed image to download, and shows what the run prints.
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

// A run on a picked or dropped File (`file`), or on a handle to fix in place (`handle`) with the
// promise of the permission to write it (`writable`), shown by `name`; `show(text)` is told each
// piece of output as it comes. Resolves with the output, the run's result, the File and, for a
// picked or dropped file whose run was cleared, its fixed image (fixed-image.mjs). As far as the
// run says may be read ahead is asked for at once, so that a long run costs the browser's time
// for each read a few times, not once for each piece.
export async function fixFile(core, { file, handle, writable }, name, show, begin = () => {}) {
  const run = core.run(name);
  let output = '';
  // What is printed is shown from the run's first wait on: the page's view of it, made ready by
  // `begin()`, is not drawn before the first read is under way.
  let shown = null;
  const showTheRest = () => {
    if (shown === null) {
      begin();
      shown = 0;
    }
    if (shown < output.length) show(output.slice(shown));
    shown = output.length;
  };
  let target = file ?? null;
  let fixed = null;
  let lowest = null;
  let reads = null;
  for (let step = run.start(); ;) {
    output += step.print;
    if (shown !== null) showTheRest();
    switch (step.request) {
      case 'open': {
        let opened = true;
        if (handle) {
          showTheRest();
          try {
            opened = Boolean(await writable);
            if (opened) target = await handle.getFile();
          } catch {
            opened = false;
          }
        }
        step = run.opened(opened);
        break;
      }
      case 'state': {
        // Fixed in place, the file as it is now, asked again once its end has been read.
        let now = target;
        if (handle && lowest) {
          showTheRest();
          try {
            now = await handle.getFile();
          } catch {
            now = null;
          }
        }
        step = run.state(...(now ? await stateOf(now) : [null]));
        break;
      }
      case 'read': {
        // Each read costs the browser some time beyond its bytes, so there are as few as can be:
        // one only when the core wants bytes not yet asked for, reaching as far as the core
        // allows, which is furthest once it has taken every byte read before.
        reads ??= readsOf(target, 4 * core.longestPiece);
        if (step.offset < reads.lowest) {
          reads.askFrom(Math.min(step.offset, step.readAheadFrom), step.offset + step.length);
        }
        const parts = reads.piece(step.offset, step.length);
        showTheRest();
        const got = await parts;
        if (got) lowest = { offset: step.offset, parts: got };
        step = run.read(got);
        break;
      }
      case 'clear': {
        let stored = true;
        if (handle) {
          showTheRest();
          try {
            await writeZeros(handle, step.offset, step.length);
          } catch {
            stored = false;
          }
        } else {
          fixed = fixedImage(target, { start: step.offset, length: step.length, readFrom: lowest.offset,
            before: lowest.parts, beforeLength: step.offset - lowest.offset });
        }
        step = run.cleared(stored);
        break;
      }
      default:
        showTheRest();
        return { output, result: run.result(), file: target, fixed };
    }
  }
}
