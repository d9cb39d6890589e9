// A zip of fixed images under their paths, with fflate. The images are stored as they are (they
// barely compress), and their bytes are never copied into it: each image is read once, for the
// checksum that fflate computes as its bytes pass, and the zip is a Blob of fflate's own small
// pieces (headers, descriptors, the directory, Zip64 records where needed) around the images'
// own Blobs, which are slices of the picked files and zeros, joined a few at a time so that every
// browser saves it from where its parts lie (few-parts.mjs). However many images there are, the
// page holds no more than one piece of one of them at a time.
import { Zip, ZipPassThrough } from 'fflate';

import { blobOf } from './few-parts.mjs';

// The zip format's dates run from 1980 to 2107, in local time; fflate takes them to 2099.
const earliest = new Date(1980, 0, 1).getTime();
const latest = new Date(2099, 11, 31, 23, 59, 58).getTime();
const dateFor = (time) => (Number.isFinite(time) ? Math.min(Math.max(time, earliest), latest) : earliest);
// Made on Unix, so that every unzip takes its names as UTF-8 and its files as readable ones.
const unix = 3;
const regularFile = 0o100644 * 0x10000;

// entries: [{ path, blob, lastModified }]. Paths are made unique, since two files dropped on
// their own may have the same name. Rejects when an image can't be read (a file changed or gone
// since it was fixed).
export async function zipOf(entries) {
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
  for (const { path, blob, lastModified } of entries) {
    let name = path;
    for (let copy = 2; taken.has(name); copy++) name = path.replace(/(\.[^./]*)?$/, ` (${copy})$1`);
    taken.add(name);
    const entry = new ZipPassThrough(name);
    entry.mtime = dateFor(lastModified);
    entry.os = unix;
    entry.attrs = regularFile;
    zip.add(entry);
    if (failure) break;
    const reader = blob.stream().getReader();
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
      imageOf.set(piece.value, blob);
      entry.push(piece.value);
    }
    const end = new Uint8Array(0);
    imageOf.set(end, blob);
    entry.push(end, true);
  }
  zip.end();
  await written;
  if (failure) throw failure;
  return blobOf(parts, { type: 'application/zip' });
}
