// A stretch of a File read, as the run asks: in one read, streamed into a buffer kept from one
// file to the next where the engine can, else read into an ArrayBuffer of its own.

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

// The buffers runs read into, each as long as the largest read, kept while no run has it. A
// reader's fill moves a buffer's memory to a new ArrayBuffer, so `memory` is always the one the
// last fill gave.
const idleBuffers = [];
let runsReading = 0;
export function takeBuffer(length) {
  const buffer = idleBuffers.pop() ?? { length, memory: new ArrayBuffer(length) };
  runsReading += 1;
  return buffer;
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

// Streams a Blob into `buffer`, and resolves with how many bytes it gave; rejects
// when a read fails or stalls. The reader is cancelled once the Blob's bytes are all there,
// before its stream says it ended, and on a failure; released on every path, a read still waiting
// with it, so that none is left waiting.
async function fill(buffer, blob) {
  // A read that failed keeps the memory it was given.
  if (buffer.memory.byteLength !== buffer.length) buffer.memory = new ArrayBuffer(buffer.length);
  const reader = blob.stream().getReader({ mode: 'byob' });
  let filled = 0;
  try {
    while (filled < blob.size) {
      const { done, value } = await nextInto(reader, new Uint8Array(buffer.memory, filled, blob.size - filled));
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

// The bytes of the file from `low` up to `high`, as many as it has, read at once: resolves with
// them, or with null when they can't be read (a file changed or gone since it was picked). Read
// into `buffer` where there is one, else into an ArrayBuffer of their own, as they are read again
// when the stream stalled. Bytes in a buffer stand until its next fill.
export async function readStretch(file, low, high, buffer) {
  let stretch;
  try {
    stretch = file.slice(low, high);
  } catch {
    return null;
  }
  const own = () => stretch.arrayBuffer().then((bytes) => new Uint8Array(bytes), () => null);
  if (!buffer) return own();
  try {
    // Filled first: the fill moves the buffer's memory.
    const count = await fill(buffer, stretch);
    return new Uint8Array(buffer.memory, 0, count);
  } catch (error) {
    if (!(error instanceof Stalled)) return null;
    fillsBuffers = false;
    return own();
  }
}
