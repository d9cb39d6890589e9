// The page's script: what a person picks or drops, each file one run of the core, one after
// another, shown as one file or as a collection.
import { chosen, fileOf, fromDirectoryHandle, fromDrop, fromInput } from './collect.mjs';
import { coreOf, startCore } from './door/core.mjs';
import { fixFile } from './door/fix-file.mjs';
import { onePart } from './downloads/few-parts.mjs';
import { makeZeros } from './downloads/fixed-image.mjs';
import { takeWhatIsHanded } from './hosted.mjs';
import { collectionView } from './view/collection.mjs';
import { language, languageCodes, languageFor, nameOf, setLanguage, show, startingLanguage } from './view/i18n.mjs';
import { singleView } from './view/single.mjs';

const element = (id) => document.getElementById(id);
const parts = {
  message: element('message'),
  fixShared: element('fix-shared'),
  output: element('output'),
  outcome: element('outcome'),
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
// The page's own words, in the language chosen last time or else the browser's; the menu changes
// them at once, keeping what is on the page.
setLanguage(startingLanguage(), false);
for (const shown of document.querySelectorAll('[data-text]')) show(shown, shown.dataset.text);
for (const labelled of document.querySelectorAll('[data-label]')) {
  show(labelled, labelled.dataset.label, {}, (made) => labelled.setAttribute('aria-label', made.join('')));
}
show(element('footer'), 'footer', { version: element('version') });
const menu = element('language');
for (const code of languageCodes) {
  const option = document.createElement('option');
  option.value = code;
  option.lang = code;
  option.textContent = nameOf(code);
  menu.append(option);
}
menu.value = language();
menu.addEventListener('change', () => setLanguage(menu.value));

let maxImageSize = 0;
const single = singleView(parts, () => maxImageSize);
const collection = collectionView(parts, () => maxImageSize);
const ready = startCore().then(coreOf);

// Each choice is dealt with after the one before it: runs never overlap. A share offered to be
// fixed (hosted.mjs) is no longer once another choice comes.
let work = Promise.resolve();
let withdrawShare = () => {};
function inTurn(job) {
  withdrawShare();
  const done = work.then(job);
  work = done.catch(() => {});
  return done;
}

// One file, shown as the page always has: a picked or dropped File, or a handle to fix in place
// with the promise of the permission to write it, and the files left alone beside it, if any.
// Resolves with the run's exit status.
function fixOne(target, leftAlone = null) {
  return inTurn(async () => {
    const core = await ready;
    const name = target.file ? target.file.name : target.handle.name;
    const run = await fixFile(core, target, name, (text) => single.show(text), () => {
      collection.stop();
      single.start(leftAlone);
    });
    single.finish(run, name);
    return run.result.status;
  });
}

// The File of an item found in a pick or a drop, taken once its turn comes. A file gone since it
// was found is one whose size can't be told.
const gone = { size: -1, slice() { throw new Error('gone'); } };
function fileFor(item) {
  return fileOf(item).catch(() => ({ ...gone, name: item.path.split('/').pop() }));
}

// Several files, or what was found in folders, in a list under the note on the files left alone,
// a few at a time: a browser reads several files at once about as fast as one, so that a card's
// worth is fixed in the time its ends take to read. Their entries come in order. Resolves with
// the runs' exit statuses.
const filesAtOnce = 4;
function fixCollection(found, leftAlone) {
  return inTurn(async () => {
    const core = await ready;
    collection.start(found.items.length, leftAlone);
    const statuses = [];
    let next = 0;
    const fixInTurn = async () => {
      for (let index = next++; index < found.items.length; index = next++) {
        const item = found.items[index];
        const entry = collection.add(item.path, item.inFolder);
        const target = item.handle ? { handle: item.handle, writable: true } : { file: await fileFor(item) };
        const run = await fixFile(core, target, item.path.split('/').pop(), (text) => entry.show(text));
        entry.finish(run);
        statuses[index] = run.result.status;
      }
    };
    await Promise.all(Array.from({ length: Math.min(filesAtOnce, core.mostRuns, found.items.length) }, fixInTurn));
    collection.finish();
    return statuses;
  });
}

// A message (its text's key) instead of a run, and the files left alone, if any.
function say(key, leftAlone = null) {
  return inTurn(() => {
    collection.stop();
    single.say(key, leftAlone);
  });
}

// One file named on its own is shown as one, and so is one ROM image given with files left
// alone, under the note that names them; anything else as a collection.
async function fix(found) {
  const core = await ready.catch(() => null);
  if (!core) return say('fixerNotStarted');
  let items;
  let leftAlone;
  try {
    ({ items, leftAlone } = chosen(core, found));
  } catch {
    // The core could not hold the paths of so many images: its memory could not grow.
    return say('tooManyImages');
  }
  if (items.length === 1 && !items[0].inFolder) {
    const [item] = items;
    return item.handle ? fixOne({ handle: item.handle, writable: mayWrite(item.handle) }, leftAlone)
      : fileOf(item).then((file) => fixOne({ file }, leftAlone));
  }
  if (items.length === 0) return say('noImageFound', leftAlone);
  return fixCollection({ items }, leftAlone);
}

// A folder chosen may hold no file: it is said to hold no image, as a dropped one is. (A choice
// of files is never of none: a chooser cancelled changes nothing, since each input is emptied
// once its files are dealt with.)
for (const id of ['file', 'folder']) {
  const input = element(id);
  input.addEventListener('change', () => {
    if (input.files.length > 0 || input.webkitdirectory) fix(fromInput(input.files)).finally(() => { input.value = ''; });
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
  if (found === null) say('notAFile');
  else found.then(fix, () => say('dropUnreadable'));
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
  if (!(await mayWrite(directory))) return say('folderNotWritable');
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

// For scripts and tests: fix a file handle, or a folder's handle, in place, as the buttons do;
// and the language the page would open in for a browser's languages.
window.quorvel = {
  fixHandle: (handle) => fixOne({ handle, writable: mayWrite(handle) }),
  fixFolder,
  languageFor,
};

ready.then((core) => {
  maxImageSize = core.maxImageSize;
  makeZeros(maxImageSize, onePart);
  document.body.dataset.state = 'ready';
}, () => {
  // Nothing can be fixed: the page says so, and again for every file given it.
  element('in-place').hidden = true;
  show(parts.message, 'fixerNotStarted');
  document.body.dataset.state = 'failed';
});

// What the hosted copy is handed: files opened with the installed app, and files shared to it.
withdrawShare = takeWhatIsHanded({ ready, fix, say, inTurn, mayWrite, gone, single, collection, parts }).withdraw;
