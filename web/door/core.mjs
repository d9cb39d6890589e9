// The core, as the page's script calls it: the module's plain functions over numbers and bytes
// (src/doors/entry_web.cpp, as WebAssembly or built as JavaScript), with the page's text and bytes
// written into its memory, and each answer's next request read back out of it at once, as the JSON
// the core writes it in: every request, field and outcome by the name the core gives it. It does
// no reading or writing of files, and calls nothing of the page's.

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
  // The JSON text at this address, up to its NUL, read at once (the module's memory may have grown
  // since the last).
  const answerAt = (pointer) => JSON.parse(decoder.decode(module.HEAPU8.subarray(pointer, module.HEAPU8.indexOf(0, pointer))));
  // The buffer first: making it may grow the module's memory, and with it a new HEAPU8.
  const putText = (bytes) => {
    const at = module._quorvel_text_buffer(bytes.length);
    module.HEAPU8.set(bytes, at);
  };
  const { largestRead, maxImageSize, mostRuns } = answerAt(module._quorvel_facts());
  const readBuffer = module._quorvel_read_buffer();
  // The numbers of the runs not under way.
  const free = Array.from({ length: mostRuns }, (_, number) => number);
  return {
    largestRead,
    maxImageSize,
    // How many runs may be under way at once.
    mostRuns,
    // One run on a file shown by this name, answered one request at a time as FixRun is
    // (src/core/rom_fix.hpp) until it ends, then let go with end(); at most mostRuns at a time.
    // Each answer is the next request: { request, print } and what the request carries (a range,
    // `readFrom`; for the end, the outcome, the exit status and the range cleared or null).
    run(name) {
      const run = free.shift();
      if (run === undefined) throw new Error('too many runs at once');
      putText(encoder.encode(name));
      return {
        start: () => answerAt(module._quorvel_start(run)),
        opened: (opened) => answerAt(module._quorvel_opened(run, opened ? 1 : 0)),
        // A state of null: it can't be told.
        stateIs: (state) => answerAt(module._quorvel_state_is(run, state?.size ?? -1, state?.modified ?? 0)),
        // The bytes read from `offset` on, or null when reading failed.
        bytesRead(read) {
          if (!read || read.bytes.length > largestRead) return answerAt(module._quorvel_bytes_read(run, 0, -1));
          module.HEAPU8.set(read.bytes, readBuffer);
          return answerAt(module._quorvel_bytes_read(run, read.offset, read.bytes.length));
        },
        cleared: (stored) => answerAt(module._quorvel_cleared(run, stored ? 1 : 0)),
        // The run's number is free again, however it went.
        end() {
          module._quorvel_end(run);
          free.push(run);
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
      return answerAt(module._quorvel_select_end());
    },
  };
}
