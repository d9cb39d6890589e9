// A fixed image to download: the chosen file as it was when it was fixed, with its run cleared.
// It is a slice of the file and zeros, never a copy, so it is what it says only while the file
// stays as it was. Chromium and WebKit fail to read a file changed since it was chosen, but
// Firefox reads whatever is there now, so before a fixed image is given the file is read again,
// whole: it must be as long as it was, its run still 0xFF, and the bytes the fix read before the
// run the same. A change elsewhere in a file, where the fix never read, only the browser can tell.
import { blobWithNoEmptyPart } from './few-parts.mjs';

// The file has changed, moved or been deleted since it was fixed, or can't be read.
export class FileChanged extends Error {
  constructor() {
    super('the file has changed since it was fixed');
    this.name = 'FileChanged';
  }
}

// Two 32-bit FNV-1a hashes of the bytes, from two starting points: a change to bytes the fix read
// is told from them, and they need nothing the page may lack (SubtleCrypto is only there on
// HTTPS). Nothing here guards against a file made to look unchanged.
function digestOf(parts, length = Infinity) {
  let one = 0x811c9dc5;
  let other = 0x01000193;
  let left = length;
  for (const bytes of parts) {
    const count = Math.min(bytes.length, left);
    for (let index = 0; index < count; index++) {
      one = Math.imul(one ^ bytes[index], 0x01000193);
      other = Math.imul(other ^ bytes[index], 0x01000193) ^ (other >>> 13);
    }
    left -= count;
  }
  return `${one >>> 0}:${other >>> 0}`;
}

// Zeros for the runs of the downloads, as long as the largest image, made by doubling one small
// block, so that they take no memory of their own; `partOf` may make them one part that stands
// for where they lie (see few-parts.mjs), once, so that a download or zip holding many of their
// slices is saved from there.
let zeros = null;
export function makeZeros(largest, partOf) {
  zeros = new Blob([new Uint8Array(65536)]);
  while (zeros.size < largest) zeros = new Blob([zeros, zeros]);
  partOf?.(zeros).then((part) => { zeros = part; }, () => {});
}
export function zerosOf(length) {
  if (!zeros || zeros.size < length) makeZeros(length);
  return zeros.slice(0, length);
}

// The fixed image of `file`, whose run of `length` bytes from `start` was cleared, after the fix
// read the file from `readFrom` to its end, the first `beforeLength` bytes of the parts `before`
// being the bytes it read before the run.
export function fixedImage(file, { start, length, readFrom, before, beforeLength }) {
  return {
    file,
    size: file.size,
    lastModified: file.lastModified,
    start,
    length,
    readFrom,
    digest: digestOf(before, beforeLength),
  };
}

// The fixed image as a Blob: of its zeros alone when the whole file was its run.
export function fixedBlob(fixed) {
  return blobWithNoEmptyPart([fixed.file.slice(0, fixed.start), zerosOf(fixed.length)], { type: 'application/octet-stream' });
}

const zeroBlock = new Uint8Array(65536);

// Reads the file whole, once, and gives `take` the fixed image's bytes in order as they come:
// the file's own before the run, zeros for the run. Rejects with FileChanged when the file is not
// as it was fixed; `stop()` is asked after each piece, and ends the reading when true.
export async function readFixed(fixed, take = () => {}, stop = () => false) {
  const { file, size, start, readFrom } = fixed;
  if (file.size !== size || file.lastModified !== fixed.lastModified) throw new FileChanged();
  const before = new Uint8Array(start - readFrom);
  let at = 0;
  try {
    // The File itself, not a slice of it: Firefox reads it to its end as it is now.
    const reader = file.stream().getReader();
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
      const bytes = piece.value;
      const end = at + bytes.length;
      if (end > size) throw new FileChanged();
      if (at < start) {
        const own = bytes.subarray(0, Math.min(bytes.length, start - at));
        if (end > readFrom) before.set(own.subarray(Math.max(0, readFrom - at)), Math.max(0, at - readFrom));
        take(own);
      }
      for (let from = Math.max(at, start); from < end; from += zeroBlock.length) {
        const run = bytes.subarray(from - at, Math.min(end, from + zeroBlock.length) - at);
        if (!run.every((byte) => byte === 0xff)) throw new FileChanged();
        take(zeroBlock.subarray(0, run.length));
      }
      at = end;
      if (stop()) {
        await reader.cancel();
        return;
      }
    }
  } catch (error) {
    throw error instanceof FileChanged ? error : new FileChanged();
  }
  if (at !== size || digestOf([before]) !== fixed.digest) throw new FileChanged();
}
