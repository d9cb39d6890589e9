// A zip of fixed images under their paths, with fflate. The images are stored as they are (they
// barely compress), and their bytes are never copied into it: each image is read once, for the
// checksum that fflate computes as its bytes pass, and the zip is a Blob of fflate's own small
// pieces (headers, descriptors, the directory, Zip64 records where needed) around the images'
// own Blobs, which are slices of the picked files and zeros, joined a few at a time so that every
// browser saves it from where its parts lie (few-parts.mjs). However many images there are, the
// page holds no more than one piece of one of them at a time. Reading each file whole is also
// what tells that it is still as it was fixed (fixed-image.mjs).
import { Zip, ZipPassThrough } from 'fflate';

import { blobOfFewParts } from './few-parts.mjs';
import { fixedBlob, readFixed } from './fixed-image.mjs';

// The zip format's dates run from 1980 to 2107, in local time; fflate takes them to 2099.
const earliest = new Date(1980, 0, 1).getTime();
const latest = new Date(2099, 11, 31, 23, 59, 58).getTime();
const dateFor = (time) => (Number.isFinite(time) ? Math.min(Math.max(time, earliest), latest) : earliest);
// Made on Unix, so that every unzip takes its names as UTF-8 and its files as readable ones.
const unix = 3;
const regularFile = 0o100644 * 0x10000;

// Why a zip was not made: a newer one was asked for.
export class ZipStopped extends Error {
  constructor() {
    super('the zip was stopped');
    this.name = 'ZipStopped';
  }
}

// An entry's name: a relative path, with '/' between its parts, that stays in the folder it is
// unzipped into wherever it is unzipped. A '\' parts it too, as Windows takes it; a drive letter
// ('C:') at the start of a part is dropped, and so are the parts left empty or of dots and spaces
// alone ('.', '..', and those Windows takes for them). A path found in folders keeps the parts
// that are left; a file's own name (picked, dropped or shared on its own), which its sender may
// have made a path of, only its last. Every image's path ends in .gba, so no name comes to nothing.
function entryName(path, inFolder) {
  const parts = path.split(/[/\\]/).map((part) => part.replace(/^[A-Za-z]:/, '')).filter((part) => !/^[. ]*$/.test(part));
  return (inFolder ? parts : parts.slice(-1)).join('/');
}

// Names that differ only in letter case, or in how their letters are composed, are one file
// where the file system does not tell them apart (Windows, a Mac): they count as the same.
const sameNameAs = (name) => name.normalize('NFC').toLowerCase();

// entries: [{ path, inFolder, fixed }], each fixed image as fixed-image.mjs makes it, in the order
// they stand in the zip, each named by entryName. A name that is the same as one before it (two
// files dropped on their own may have the same name, or names only in different case) gets a
// number, as 'x (2).gba'. Rejects with FileChanged (its `path` the entry's) when a file is not as
// it was fixed, and with ZipStopped as soon as `stopped()` is true.
export async function zipOf(entries, stopped = () => false) {
  const parts = [];
  // The chunks that are an image's own bytes, each mapped to its image: they pass through fflate
  // unchanged, and the image's Blob takes their place in the zip.
  const imageOf = new WeakMap();
  let placed = null;
  let failure = null;
  let finished;
  const written = new Promise((resolve) => { finished = resolve; });
  const zip = new Zip((error, chunk, final) => {
    if (error) {
      failure = error;
      finished();
      return;
    }
    const image = imageOf.get(chunk);
    if (!image) parts.push(new Blob([chunk]));
    else if (image !== placed) parts.push(image);
    placed = image ?? placed;
    if (final) finished();
  });
  const taken = new Set();
  for (const { path, inFolder, fixed } of entries) {
    const plain = entryName(path, inFolder);
    let name = plain;
    for (let copy = 2; taken.has(sameNameAs(name)); copy++) name = plain.replace(/(\.[^./]*)?$/, ` (${copy})$1`);
    taken.add(sameNameAs(name));
    const entry = new ZipPassThrough(name);
    entry.mtime = dateFor(fixed.lastModified);
    entry.os = unix;
    entry.attrs = regularFile;
    zip.add(entry);
    if (failure) break;
    const image = fixedBlob(fixed);
    try {
      await readFixed(fixed, (bytes) => {
        imageOf.set(bytes, image);
        entry.push(bytes);
      }, stopped);
    } catch (error) {
      error.path = path;
      throw error;
    }
    if (stopped()) throw new ZipStopped();
    const end = new Uint8Array(0);
    imageOf.set(end, image);
    entry.push(end, true);
  }
  zip.end();
  await written;
  if (failure) throw failure;
  return blobOfFewParts(parts, { type: 'application/zip' });
}
