// The core, as the page's script calls it: the module's plain functions over numbers and bytes
// (src/doors/entry_web.cpp, as WebAssembly or built as JavaScript), with the page's text and bytes
// written into its memory and read back out. It does no reading or writing of files, and calls
// nothing of the page's.

const requests = ['open', 'tellState', 'read', 'clear', 'end'];

// The core's module: the WebAssembly build, or, where WebAssembly is off or can't be started
// (Safari's Lockdown Mode, a browser's settings or its policy), the same core built as
// JavaScript, which gives the same lines and bytes. Rejects when neither starts.
// Either factory may throw at once rather than reject.
export function startCore() {
  const asScript = () => new Promise((resolve) => resolve(createQuorvelScriptCore()));
  if (typeof WebAssembly !== 'object') return asScript();
  return new Promise((resolve) => resolve(createQuorvel())).catch(asScript);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export function coreOf(module) {
  const textOf = (pointer, length) => decoder.decode(module.HEAPU8.subarray(pointer, pointer + length));
  const cText = (pointer) => textOf(pointer, module.HEAPU8.indexOf(0, pointer) - pointer);
  const putText = (bytes) => module.HEAPU8.set(bytes, module._quorvel_text_buffer(bytes.length));
  const step = (run, request) => {
    const next = { request: requests[request], print: textOf(module._quorvel_print(run), module._quorvel_print_length(run)) };
    if (next.request === 'read' || next.request === 'clear') {
      next.range = { offset: module._quorvel_offset(run), length: module._quorvel_length(run) };
    }
    if (next.request === 'read') next.readAheadFrom = module._quorvel_read_ahead_from(run);
    return next;
  };
  // The numbers of the runs not under way.
  const free = Array.from({ length: module._quorvel_most_runs() }, (_, number) => number);
  return {
    largestImage: module._quorvel_max_image_size(),
    longestPiece: module._quorvel_longest_piece(),
    // How many runs may be under way at once.
    mostRuns: free.length,
    // One run on a file shown by this name, answered one request at a time (src/core/rom_fix.hpp's
    // FixRun), until its result is taken; at most mostRuns at a time.
    run(name) {
      const run = free.shift();
      if (run === undefined) throw new Error('too many runs at once');
      putText(encoder.encode(name));
      return {
        start: () => step(run, module._quorvel_start(run)),
        opened: (opened) => step(run, module._quorvel_opened(run, opened ? 1 : 0)),
        // A size of null: it can't be told.
        stateIs: (size, modified) => step(run, module._quorvel_state(run, size ?? -1, modified ?? 0)),
        // The bytes read, in parts one after another, or null when reading failed.
        pieceRead(parts) {
          if (!parts) return step(run, module._quorvel_read(run, -1));
          let at = module._quorvel_piece_buffer();
          const end = at + module._quorvel_piece_buffer_size();
          for (const part of parts) {
            if (at + part.length > end) return step(run, module._quorvel_read(run, -1));
            module.HEAPU8.set(part, at);
            at += part.length;
          }
          return step(run, module._quorvel_read(run, at - module._quorvel_piece_buffer()));
        },
        cleared: (stored) => step(run, module._quorvel_cleared(run, stored ? 1 : 0)),
        // How the run ended; the run's number is free again.
        result() {
          const start = module._quorvel_cleared_offset(run);
          const result = {
            status: module._quorvel_status(run),
            outcome: cText(module._quorvel_outcome(run)),
            lastLine: textOf(module._quorvel_last_line(run), module._quorvel_last_line_length(run)),
            cleared: start < 0 ? null : { start, length: module._quorvel_cleared_length(run) },
          };
          free.push(run);
          return result;
        },
      };
    },
    // Several files given at once ([{ path, inFolder }]), `givenAtOnce` files and folders before
    // any was looked into: the places of those to fix, in order, and of the others, in order.
    select(files, givenAtOnce) {
      const paths = files.map(({ path }) => encoder.encode(`${path}\0`));
      const bytes = new Uint8Array(paths.reduce((sum, path) => sum + path.length, 0) + files.length);
      let at = 0;
      for (const path of paths) {
        bytes.set(path, at);
        at += path.length;
      }
      files.forEach(({ inFolder }, index) => { bytes[at + index] = inFolder ? 1 : 0; });
      putText(bytes);
      const images = module._quorvel_select(files.length, givenAtOnce);
      const places = Array.from(files, (_, place) => module._quorvel_selected(place));
      return { images: places.slice(0, images), leftAlone: places.slice(images) };
    },
    // Of this many files left alone, how many are named.
    namedOf: (count) => module._quorvel_named_of(count),
  };
}
