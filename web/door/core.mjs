// The core, as the page's script calls it: the module's plain functions over numbers and bytes
// (src/doors/entry_web.cpp, as WebAssembly or built as JavaScript), with the page's text and bytes
// written into its memory, and each answer's next request read back out of it at once. It does no
// reading or writing of files, and calls nothing of the page's.

// A request's kind, and a run's outcome, by their values in src/core/rom_fix.hpp (Request's
// alternatives, Outcome's values), in that order.
const requests = ['open', 'tellState', 'read', 'clear', 'end'];
const outcomes = ['banner', 'cant-open', 'own-output', 'cant-read', 'too-large', 'cant-write', 'removed',
  'nothing-changed'];

// The core's module: the WebAssembly build, or, where WebAssembly is off or can't be started
// (Safari's Lockdown Mode, a browser's settings or its policy), the same core built as
// JavaScript, which gives the same lines and bytes. Rejects when neither starts.
// Either factory may throw at once rather than reject.
export function startCore() {
  const asScript = () => new Promise((resolve) => resolve(createQuorvelScriptCore()));
  if (typeof WebAssembly !== 'object') return asScript();
  return new Promise((resolve) => resolve(createQuorvel())).catch(asScript);
}

// Paths are given to the core in batches of about this many bytes, so that how many files are
// given never decides how much it must hold at once.
const batchBytes = 64 * 1024;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

export function coreOf(module) {
  // The module's doubles at this address, read at once (its memory may have grown since the last).
  const doubles = (pointer, count) => new Float64Array(module.HEAPU8.buffer, pointer, count);
  const textOf = (pointer, length) => decoder.decode(module.HEAPU8.subarray(pointer, pointer + length));
  // The buffer first: making it may grow the module's memory, and with it a new HEAPU8.
  const putText = (bytes) => {
    const at = module._quorvel_text_buffer(bytes.length);
    module.HEAPU8.set(bytes, at);
  };
  const [pieceBuffer, pieceBufferSize, maxImageSize, longestFileRead, mostRuns] = doubles(module._quorvel_facts(), 5);
  // The numbers of the runs not under way.
  const free = Array.from({ length: mostRuns }, (_, number) => number);
  return {
    maxImageSize,
    // The most a run may read of a file: what a buffer its reads fill must hold.
    longestFileRead,
    // How many runs may be under way at once.
    mostRuns,
    // One run on a file shown by this name, answered one request at a time as FixRun is
    // (src/core/rom_fix.hpp), until its result is taken; at most mostRuns at a time.
    run(name) {
      const run = free.shift();
      if (run === undefined) throw new Error('too many runs at once');
      putText(encoder.encode(name));
      let result = null;
      // The next request, whole, from the struct the answer returned.
      const next = (pointer) => {
        const [request, print, printLength, offset, length, readAheadFrom, outcome, status] = doubles(pointer, 8);
        const step = { request: requests[request], print: textOf(print, printLength) };
        if (step.request === 'read' || step.request === 'clear') step.range = { offset, length };
        if (step.request === 'read') step.readAheadFrom = readAheadFrom;
        if (step.request === 'end') {
          result = { status, outcome: outcomes[outcome], cleared: offset < 0 ? null : { start: offset, length } };
        }
        return step;
      };
      return {
        start: () => next(module._quorvel_start(run)),
        opened: (opened) => next(module._quorvel_opened(run, opened ? 1 : 0)),
        // A size of null: it can't be told.
        stateIs: (size, modified) => next(module._quorvel_state_is(run, size ?? -1, modified ?? 0)),
        // The bytes read, in parts one after another, or null when reading failed.
        pieceRead(parts) {
          if (!parts) return next(module._quorvel_piece_read(run, -1));
          let at = 0;
          for (const part of parts) {
            if (at + part.length > pieceBufferSize) return next(module._quorvel_piece_read(run, -1));
            module.HEAPU8.set(part, pieceBuffer + at);
            at += part.length;
          }
          return next(module._quorvel_piece_read(run, at));
        },
        cleared: (stored) => next(module._quorvel_cleared(run, stored ? 1 : 0)),
        // How the run ended; the run's number is free again.
        result() {
          free.push(run);
          return result;
        },
      };
    },
    // Several files given at once ([{ path, inFolder }]), `givenAtOnce` files and folders before
    // any was looked into, `shared` when another app shared them: the places of those to fix, in
    // order, and of the others how many there are and the places of those named, in order.
    select(files, givenAtOnce, shared = false) {
      module._quorvel_select_start(givenAtOnce, shared ? 1 : 0);
      for (let from = 0; from < files.length;) {
        // The next batch: its paths, each ending in a NUL, then a byte for each.
        const paths = [];
        let size = 0;
        while (from + paths.length < files.length && (paths.length === 0 || size < batchBytes)) {
          const path = encoder.encode(`${files[from + paths.length].path}\0`);
          paths.push(path);
          size += path.length + 1;
        }
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const path of paths) {
          bytes.set(path, at);
          at += path.length;
        }
        paths.forEach((_, index) => { bytes[at + index] = files[from + index].inFolder ? 1 : 0; });
        putText(bytes);
        module._quorvel_select_add(paths.length);
        from += paths.length;
      }
      const [images, imagePlaces, leftAlone, named, namedPlaces] = new Uint32Array(module.HEAPU8.buffer, module._quorvel_select_end(), 5);
      const places = (at, count) => Array.from(new Uint32Array(module.HEAPU8.buffer, at, count));
      return { images: places(imagePlaces, images), leftAlone, named: places(namedPlaces, named) };
    },
  };
}
