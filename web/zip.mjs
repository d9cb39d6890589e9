// A zip of fixed images under their paths, with fflate. The images are stored as they are (they
// barely compress) and streamed in: each piece of the zip goes into a Blob of its own at once,
// which the browser keeps out of the page's memory, so that the page never holds more than a
// piece of one image, however many there are.
import { Zip, ZipPassThrough } from 'fflate';

// entries: [{ path, blob, lastModified }]. Paths are made unique, since two files dropped on
// their own may have the same name.
export async function zipOf(entries) {
  const parts = [];
  let failure = null;
  let finished;
  const written = new Promise((resolve) => { finished = resolve; });
  const zip = new Zip((error, chunk, final) => {
    if (error) failure = error;
    else parts.push(new Blob([chunk]));
    if (error || final) finished();
  });
  const taken = new Set();
  for (const { path, blob, lastModified } of entries) {
    let name = path;
    for (let copy = 2; taken.has(name); copy++) name = path.replace(/(\.[^./]*)?$/, ` (${copy})$1`);
    taken.add(name);
    const entry = new ZipPassThrough(name);
    entry.mtime = lastModified;
    zip.add(entry);
    const reader = blob.stream().getReader();
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) entry.push(piece.value);
    entry.push(new Uint8Array(0), true);
  }
  zip.end();
  await written;
  if (failure) throw failure;
  return new Blob(parts, { type: 'application/zip' });
}
