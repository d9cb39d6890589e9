// The page's script: what a person picks or drops, each file one run of the program with a host
// of its own, one after another, shown as one file or as a collection.
import { fileOf, fromDirectoryHandle, fromDrop, fromInput, leftAloneNote } from './collect.mjs';
import { onePart } from './few-parts.mjs';
import { makeZeros } from './fixed-image.mjs';
import { runHost } from './run-host.mjs';
import { runQueue } from './run-queue.mjs';
import { collectionView, singleView } from './results-view.mjs';

const element = (id) => document.getElementById(id);
const parts = {
  message: element('message'),
  output: element('output'),
  download: element('download'),
  announcement: element('announcement'),
  collection: {
    section: element('collection'),
    summary: element('summary'),
    notFixed: element('not-fixed'),
    results: element('results'),
    downloadAll: element('download-all'),
    leftAlone: element('left-alone'),
  },
};
const single = singleView(parts);
const collection = collectionView(parts);
const ready = createQuorvel({ onAbort() { queue.stop(); } });
const queue = runQueue(ready);

// One file, shown as the page always has: a picked or dropped File, or a handle to fix in place
// with the promise of the permission to write it. Resolves with the run's exit status.
function fixOne(target, note) {
  return queue.then(async () => {
    collection.stop();
    parts.collection.section.hidden = true;
    single.start(note);
    const name = target.file ? target.file.name : target.handle.name;
    const run = runHost(target, (text) => single.show(text));
    const status = await queue.fix(run, name);
    single.finish(run, name, queue.stopped);
    return status ?? 1;
  });
}

// The File of an item found in a pick or a drop, taken once its turn comes. A file gone since it
// was found is one whose run can't read it.
const gone = { size: -1, slice() { throw new Error('gone'); } };
function fileFor(item) {
  return fileOf(item).catch(() => ({ ...gone, name: item.path.split('/').pop() }));
}

// Several files, or what was found in folders: each in turn, in a list. Resolves with the runs'
// exit statuses.
function fixCollection(found) {
  return queue.then(async () => {
    parts.collection.section.hidden = false;
    collection.start(found.items.length, leftAloneNote(found.leftAlone));
    const statuses = [];
    for (const item of found.items) {
      const entry = collection.add(item.path);
      const target = item.handle ? { handle: item.handle, writable: true } : { file: await fileFor(item) };
      const run = runHost(target, (text) => entry.show(text));
      const status = await queue.fix(run, item.path.split('/').pop());
      entry.finish(run, status, queue.stopped);
      statuses.push(status ?? 1);
    }
    collection.finish(queue.stopped);
    return statuses;
  });
}

function say(note) {
  return queue.then(() => {
    collection.stop();
    parts.collection.section.hidden = true;
    single.say(note);
  });
}

// One file named on its own is shown as one, and so is one ROM image given with files left
// alone, under the note that names them; anything else as a collection.
function fix(found) {
  const note = leftAloneNote(found.leftAlone);
  if (found.items.length === 1 && !found.items[0].inFolder) {
    const [item] = found.items;
    return item.handle ? fixOne({ handle: item.handle, writable: mayWrite(item.handle) }, note)
      : fileOf(item).then((file) => fixOne({ file }, note));
  }
  if (found.items.length === 0) return say(`No ROM image (.gba) was found there. ${note}`);
  return fixCollection(found);
}

for (const id of ['file', 'folder']) {
  const input = element(id);
  input.addEventListener('change', () => {
    if (input.files.length > 0) fix(fromInput(input.files)).finally(() => { input.value = ''; });
  });
}

const drop = element('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const found = fromDrop(event.dataTransfer);
  if (found === null) say('That was not a file: drop ROM image files or a folder here.');
  else found.then(fix, () => say('What was dropped could not be read.'));
});

// True when the handle may be written. A handle without permissions to ask for (one of the
// browser's private file system, in some browsers) may always be.
async function mayWrite(handle) {
  try {
    if (typeof handle.queryPermission !== 'function') return true;
    const mode = { mode: 'readwrite' };
    return (await handle.queryPermission(mode)) === 'granted' || (await handle.requestPermission(mode)) === 'granted';
  } catch {
    return false;
  }
}

// A folder in place: its ROM images fixed where they are. The permission to write it is asked
// once, with the folder.
async function fixFolder(directory) {
  if (!(await mayWrite(directory))) return say('Quorvel may not write that folder, so nothing in it was fixed.');
  return fix(await fromDirectoryHandle(directory));
}

// Writing in place needs the File System Access API, which Chromium-based browsers have.
if ('showOpenFilePicker' in window) {
  element('in-place').hidden = false;
  element('fix-in-place').addEventListener('click', async () => {
    let handles;
    try {
      handles = await window.showOpenFilePicker();
    } catch {
      return;
    }
    // Asked at once, while the click still counts: after a long run before it, it would not.
    fixOne({ handle: handles[0], writable: mayWrite(handles[0]) });
  });
  element('fix-folder-in-place').addEventListener('click', async () => {
    let directory;
    try {
      directory = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch {
      return;
    }
    fixFolder(directory);
  });
}

// For scripts and tests: fix a file handle, or a folder's handle, in place, as the buttons do.
window.quorvel = {
  fixHandle: (handle) => fixOne({ handle, writable: mayWrite(handle) }),
  fixFolder,
};

ready.then(() => {
  makeZeros(onePart);
  document.body.dataset.state = 'ready';
}, () => { parts.message.textContent = 'This browser could not start the fixer (it needs WebAssembly).'; });

// The hosted copy works offline once visited. Its service worker is always fetched anew, and
// says when it has taken over with a release other than this page's.
if (document.querySelector('link[rel="manifest"]') && window.isSecureContext && 'serviceWorker' in navigator) {
  const version = element('version').textContent;
  navigator.serviceWorker.addEventListener('message', (event) => {
    const released = event.data && event.data.quorvelVersion;
    if (released && released !== version) element('update').textContent = `Quorvel ${released} is ready: reload the page to use it`;
  });
  navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {});
}
