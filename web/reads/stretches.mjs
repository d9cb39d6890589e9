// Reading a File from its end in stretches, as the run asks: each stretch one read, streamed into
// a buffer kept from one file to the next where the engine can, else read into an ArrayBuffer of
// its own; and the pieces the run asks for made of them.
// Whether a Blob's bytes are streamed straight into a buffer of the page's (a byte stream with a
// reader that fills the buffer it is given): where they can be, a buffer kept from one file to
// the next is filled faster than a new ArrayBuffer is made for each read (Firefox three times as
// fast, Chromium a sixth), since its memory is already the page's. Not once a stream has stalled.
export let fillsBuffers = (() => {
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
export function takeBuffer(length) {
  runsReading += 1;
  return idleBuffers.pop() ?? { length, memory: new ArrayBuffer(length) };
}
// Kept for the next run; once none is under way, one is kept, for the next file.
export function giveBack(buffer) {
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
export function readsOf(file, buffer) {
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
