// The file a run is carried out on, as RomFile is for the program (src/platform/rom_file.hpp): a
// picked or dropped File, read as it is, or a handle fixed in place; opened, its state told, its
// pieces read (stretches.mjs), its run cleared.
import { fixedImage, zerosOf } from '../downloads/fixed-image.mjs';
import { readsOf } from './stretches.mjs';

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
export class PickedFile extends RomFile {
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
export class FileInPlace extends RomFile {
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
