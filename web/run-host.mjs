// One run's host: what the program asks of the page for one file, one step at a time
// (src/entry_web.cpp), and what the run leaves behind: its lines and, for a file to download, the
// run it cleared. None of its steps may throw: the program would wait for it for ever.

// A file picked or dropped (`file`), maybe with the promise of its bytes, read ahead while the
// run before it went on (`bytes`), or a handle to fix in place (`handle`) with the promise of the
// permission to write it (`writable`). `show(text)` is told each piece of output as it comes.
export function runHost({ file, bytes, handle, writable }, show) {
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
    async read(buffer) {
      try {
        // A file too large is refused before any of its bytes are read.
        if (run.file.size > buffer.length) return -2;
        if (bytes) {
          const image = await bytes;
          if (image.length > buffer.length) return -2;
          buffer.set(image);
          return image.length;
        }
        // Piece by piece straight into the buffer: a new buffer of megabytes costs a page fault
        // for every few kilobytes.
        const reader = run.file.stream().getReader();
        let size = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          if (size + value.length > buffer.length) return -2;
          buffer.set(value, size);
          size += value.length;
        }
        return size;
      } catch {
        return -1;
      }
    },
    async writeAndClose(bytes, offset) {
      try {
        if (handle) {
          const stream = await handle.createWritable({ keepExistingData: true });
          try {
            await stream.write({ type: 'write', position: offset, data: bytes.slice() });
          } catch (error) {
            await stream.abort();
            throw error;
          }
          await stream.close();
        }
        run.cleared = { start: offset, length: bytes.length };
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
// their own.
let zeros = null;
export function makeZeros() {
  zeros = new Blob([new Uint8Array(65536)]);
  while (zeros.size < 16 * 1024 * 1024) zeros = new Blob([zeros, zeros]);
}

// Whether the run leaves an image to download: it cleared bytes of a picked or dropped file.
export const hasDownload = (run) => run.cleared !== null && !run.inPlace;

// The fixed image of a run that cleared bytes of a picked or dropped file: the file as it was
// read with its cleared run as zeros. A Blob of slices takes no copy of megabytes, as one of the
// program's buffer would.
export function fixedImage(run) {
  if (!zeros) makeZeros();
  const { start, length } = run.cleared;
  return new Blob([run.file.slice(0, start), zeros.slice(0, length)], { type: 'application/octet-stream' });
}

// The run's outcome: its last line.
export function outcomeOf(output) {
  const lines = output.split('\n').filter((line) => line !== '');
  return lines[lines.length - 1] || '';
}
