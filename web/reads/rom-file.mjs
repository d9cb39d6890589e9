// The file a run is carried out on, as RomFile is for the program (src/platform/rom_file.hpp): a
// picked or dropped File, read as it is, or a handle fixed in place; opened, its state told, its
// bytes read (stretch.mjs), its run cleared.
import { fixedImage, zerosOf } from '../downloads/fixed-image.mjs';
import { readStretch } from './stretch.mjs';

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

// What the run is told of a File: its size and its time of change, or null when they can't be
// told. Each is asked of the File once: some browsers ask the system for them each time.
// Chromium gives a File whose file is gone the size 0, and a slice of no bytes of any File is read
// without asking the system: an empty File is one whose whole is still read.
async function stateOf(file) {
  const { size } = file;
  if (!Number.isSafeInteger(size) || size < 0) return null;
  if (size === 0) {
    try {
      await file.arrayBuffer();
    } catch {
      return null;
    }
  }
  return { size, modified: file.lastModified };
}

// The file a run is carried out on, as RomFile is for the program: opened, its state told, its
// bytes read into `buffer` (if any), its run cleared; `waiting()` is called before each wait on the
// browser. `file` is the File read, `fixed` its fixed image to download when the run is cleared in
// one.
class RomFile {
  constructor(waiting, buffer) {
    this.waiting = waiting;
    this.buffer = buffer;
    this.file = null;
    this.fixed = null;
    // The last read: where it starts, and its bytes; undefined before the first.
    this.lastRead = undefined;
  }

  // All the core allows, from `readFrom` up to the end of `range`, in one read, since each read
  // costs the browser some time beyond its bytes. Resolves with { offset, bytes }, or null.
  async read({ offset, length }, readFrom) {
    const bytes = readStretch(this.file, readFrom, offset + length, this.buffer);
    this.waiting();
    const got = await bytes;
    this.lastRead = got && { offset: readFrom, bytes: got };
    return this.lastRead;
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
    const { lastRead } = this;
    this.fixed = fixedImage(this.file, { start: offset, length, readFrom: lastRead.offset,
      before: [lastRead.bytes], beforeLength: offset - lastRead.offset });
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
    if (this.lastRead !== undefined) {
      this.waiting();
      try {
        now = await this.handle.getFile();
      } catch {
        now = null;
      }
    }
    return now ? stateOf(now) : null;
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
