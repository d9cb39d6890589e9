// One run's host: what the program asks of the page for one file, one step at a time
// (src/entry_web.cpp), and what the run leaves behind: its lines and, for a file to download, the
// run it cleared. None of its steps may throw: the program would wait for it for ever.
import { fixedImage, zerosOf } from './fixed-image.mjs';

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
    // For a picked or dropped file, the fixed image to download (fixed-image.mjs), once cleared.
    fixed: null,
    // The piece read last, the one nearest the file's start: { offset, bytes }.
    lowest: null,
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
        const bytes = new Uint8Array(await run.file.slice(offset, offset + length).arrayBuffer());
        run.lowest = { offset, bytes };
        return bytes;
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
        } else {
          const { offset: readFrom, bytes } = run.lowest;
          run.fixed = fixedImage(run.file, { start: offset, length, readFrom, before: bytes.subarray(0, offset - readFrom) });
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

// Whether the run leaves an image to download: it cleared bytes of a picked or dropped file.
export const hasDownload = (run) => run.fixed !== null;

// The run's outcome: its last line.
export function outcomeOf(output) {
  const lines = output.split('\n').filter((line) => line !== '');
  return lines[lines.length - 1] || '';
}
