// One run's host: what the program asks of the page for one file, one step at a time
// (src/entry_web.cpp), and what the run leaves behind: its lines and, for a file to download, the
// run it cleared. None of its steps may throw: the program would wait for it for ever.
import { onePart } from './few-parts.mjs';

// A file picked or dropped (`file`), or a handle to fix in place (`handle`) with the promise of
// the permission to write it (`writable`). `show(text)` is told each piece of output as it comes.
// Only the file's end is read, a slice at a time, as far as its trailing run goes.
export function runHost({ file, handle, writable }, show) {
  const run = {
    file,
    inPlace: Boolean(handle),
    output: '',
    // Where the cleared run starts, and its length, once it is written.
    cleared: null,
    async open() {
      if (!handle) return 1;
      try {
        if (!(await writable)) return 0;
        run.file = await handle.getFile();
        return 1;
      } catch {
        return 0;
      }
    },
    size() {
      const { size } = run.file;
      return Number.isSafeInteger(size) && size >= 0 ? size : -1;
    },
    // The bytes at the offset, as many as the file has of those asked for; null when they can't
    // be read (a file changed or gone since it was picked among them).
    async readAt(length, offset) {
      try {
        return new Uint8Array(await run.file.slice(offset, offset + length).arrayBuffer());
      } catch {
        return null;
      }
    },
    async clearAndClose(offset, length) {
      try {
        if (handle) {
          const stream = await handle.createWritable({ keepExistingData: true });
          try {
            await stream.write({ type: 'write', position: offset, data: zerosOf(length) });
          } catch (error) {
            await stream.abort();
            throw error;
          }
          await stream.close();
        }
        run.cleared = { start: offset, length };
        return 1;
      } catch {
        return 0;
      }
    },
    print(text) {
      run.output += text;
      show(text);
    },
  };
  return run;
}

// Zeros enough for any image, made by doubling one small block, so that they take no memory of
// their own, and made one part (few-parts.mjs) as soon as they come back round, so that a
// download or zip holding many of their slices is saved from where they lie. Sending them round
// is the first thing the page does: it says whether blobs come back round at all.
let zeros = null;
export function makeZeros() {
  zeros = new Blob([new Uint8Array(65536)]);
  while (zeros.size < 16 * 1024 * 1024) zeros = new Blob([zeros, zeros]);
  onePart(zeros).then((part) => { zeros = part; }, () => {});
}
function zerosOf(length) {
  if (!zeros) makeZeros();
  return zeros.slice(0, length);
}

// Whether the run leaves an image to download: it cleared bytes of a picked or dropped file.
export const hasDownload = (run) => run.cleared !== null && !run.inPlace;

// The fixed image of a run that cleared bytes of a picked or dropped file: the file as it was
// picked with its cleared run as zeros. A Blob of slices takes no copy of the image; should the
// file change after it was fixed, reading the Blob fails rather than give other bytes.
export function fixedImage(run) {
  const { start, length } = run.cleared;
  return new Blob([run.file.slice(0, start), zerosOf(length)], { type: 'application/octet-stream' });
}

// The run's outcome: its last line.
export function outcomeOf(output) {
  const lines = output.split('\n').filter((line) => line !== '');
  return lines[lines.length - 1] || '';
}
