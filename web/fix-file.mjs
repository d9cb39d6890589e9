// One run of the core on one file, carried out by the page: between the run's requests
// (core.mjs), it reads the file's pieces, writes the zeros into a file fixed in place or makes the
// fixed image to download, and shows what the run prints.
import { fixedImage, zerosOf } from './fixed-image.mjs';

// The bytes of a piece of the file, or null when they can't be read (a file changed or gone
// since it was picked).
function readPiece(file, { offset, length }) {
  try {
    return file.slice(offset, offset + length).arrayBuffer().then((buffer) => new Uint8Array(buffer), () => null);
  } catch {
    return Promise.resolve(null);
  }
}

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

// What the run is told of a File: its size, and its time of change.
const sizeOf = (file) => (Number.isSafeInteger(file.size) && file.size >= 0 ? file.size : null);

// A run on a picked or dropped File (`file`), or on a handle to fix in place (`handle`) with the
// promise of the permission to write it (`writable`), shown by `name`; `show(text)` is told each
// piece of output as it comes. Resolves with the output, the run's result, the File and, for a
// picked or dropped file whose run was cleared, its fixed image (fixed-image.mjs). The pieces the
// run says may be read ahead are asked for at once, each piece as one read, so that a long run
// costs the browser's time for each read once, not once per piece.
export async function fixFile(core, { file, handle, writable }, name, show) {
  const run = core.run(name);
  let output = '';
  let target = file ?? null;
  let fixed = null;
  let lowest = null;
  const readAhead = new Map();
  for (let step = run.start(); ;) {
    if (step.print) {
      output += step.print;
      show(step.print);
    }
    switch (step.request) {
      case 'open': {
        let opened = true;
        if (handle) {
          try {
            opened = Boolean(await writable);
            if (opened) target = await handle.getFile();
          } catch {
            opened = false;
          }
        }
        step = run.opened(opened);
        break;
      }
      case 'state': {
        // Fixed in place, the file as it is now, asked again once its end has been read.
        let now = target;
        if (handle && lowest) {
          try {
            now = await handle.getFile();
          } catch {
            now = null;
          }
        }
        step = now ? run.state(sizeOf(now), now.lastModified) : run.state(null);
        break;
      }
      case 'read': {
        for (const piece of step.ahead) {
          if (!readAhead.has(piece.offset)) readAhead.set(piece.offset, readPiece(target, piece));
        }
        const pending = readAhead.get(step.offset) ?? readPiece(target, step);
        readAhead.delete(step.offset);
        const bytes = await pending;
        if (bytes) lowest = { offset: step.offset, bytes };
        step = run.read(bytes);
        break;
      }
      case 'clear': {
        let stored = true;
        if (handle) {
          try {
            await writeZeros(handle, step.offset, step.length);
          } catch {
            stored = false;
          }
        } else {
          fixed = fixedImage(target, { start: step.offset, length: step.length, readFrom: lowest.offset,
            before: lowest.bytes.subarray(0, step.offset - lowest.offset) });
        }
        step = run.cleared(stored);
        break;
      }
      default:
        return { output, result: run.result(), file: target, fixed };
    }
  }
}
