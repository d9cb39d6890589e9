// Blobs that every browser saves without holding them whole in memory. Firefox saves a Blob that
// holds more than eight files or slices of files (inside other Blobs too) only after reading all
// of it into its own memory, which for the zip of a card's worth is gigabytes; a Blob of at most
// eight it saves from where they lie. A Blob sent round a BroadcastChannel comes back as a single
// part standing for all of its own, so a Blob of many parts is made by joining them a few at a
// time, each few sent round, until few enough remain. Other browsers take these as any Blob.

// A part may itself be two (an image's slice and its zeros): four of them are eight at most.
const partsAtOnce = 4;

let channel = null;
// Whether a blob has come back round the channel: some browsers never give a page its own
// messages (WebKit, for a page opened from a file), and there it is not used.
let comesBack = false;
// One pair of channels for the page, under a name of its own, so that no other page's blobs
// (another tab of the same page) are ever taken for this one's.
function channelRound() {
  if (channel || typeof BroadcastChannel !== 'function') return channel;
  const name = `quorvel-${Array.from(crypto.getRandomValues(new Uint32Array(4)), (word) => word.toString(36)).join('')}`;
  const out = new BroadcastChannel(name);
  const back = new BroadcastChannel(name);
  const waiting = new Map();
  let next = 0;
  back.addEventListener('message', ({ data }) => {
    waiting.get(data.id)?.resolve(data.blob);
    waiting.delete(data.id);
  });
  // A message that could not be taken says nothing of which it was: every one waiting fails.
  back.addEventListener('messageerror', () => {
    for (const { reject } of waiting.values()) reject(new Error('the browser could not pass a part of it on'));
    waiting.clear();
  });
  channel = (blob) => new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, { resolve, reject });
    out.postMessage({ id, blob });
  });
  return channel;
}

// The blob as a single part, once it has come back round: never, where it can't.
export async function onePart(blob) {
  const send = channelRound();
  if (!send) return blob;
  const part = await send(blob);
  comesBack = true;
  return part;
}

// A Blob of the parts (Blobs), as new Blob(parts, options) is, but holding none that is empty:
// Firefox never finishes saving a Blob that holds an empty part beside a slice of a Blob that came
// back round the channel (the zeros, fixed-image.mjs) when that slice's length is a multiple of
// 32 KiB. Its partial download stays for good, most often 32 KiB short, and nothing says so, though
// the page reads the same Blob whole.
export function blobWithNoEmptyPart(parts, options) {
  return new Blob(parts.filter((part) => part.size > 0), options);
}

// A Blob of the parts, as blobWithNoEmptyPart makes it, of at most a few where they can come back
// round.
export async function blobOfFewParts(parts, options) {
  let joined = parts;
  while (comesBack && joined.length > partsAtOnce) {
    const groups = [];
    for (let first = 0; first < joined.length; first += partsAtOnce) {
      groups.push(onePart(blobWithNoEmptyPart(joined.slice(first, first + partsAtOnce))));
    }
    joined = await Promise.all(groups);
  }
  return blobWithNoEmptyPart(joined, options);
}
