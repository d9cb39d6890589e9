// What a pick or a drop gives: every file chosen or dropped, and every file in the folders
// chosen or dropped, walked whole, as { files: [{ file | entry | handle, path, inFolder }],
// givenAtOnce }, none of them read; what a share gives, the same with `shared`. Which of them
// are fixed, in what order, is the core's rule of several files (chosen()).

// Files chosen with the file input, one by one or a folder's (webkitdirectory).
export function fromInput(files) {
  return {
    files: [...files].map((file) => {
      const path = file.webkitRelativePath || file.name;
      return { file, path, inFolder: path !== file.name };
    }),
    givenAtOnce: files.length,
  };
}

// Files shared, as the service worker held them: each ROM image a File, one larger than the core
// fixes its name and size (and a stand-in for the File, which the run refuses by its size before
// reading a byte), one the worker could not copy its name, and every other file its name.
export function fromShare(held) {
  const notHeld = () => { throw new Error('not held'); };
  return {
    files: held.map((file) => ({ file: file instanceof File ? file : { ...file, slice: notHeld }, path: file.name, inFolder: false })),
    givenAtOnce: held.length,
    shared: true,
  };
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function walkEntry(directory, files) {
  const reader = directory.createReader();
  for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
    for (const entry of batch) {
      if (entry.isDirectory) await walkEntry(entry, files);
      else files.push({ entry, path: entry.fullPath.replace(/^\//, ''), inFolder: true });
    }
  }
}

// What was dropped: taken from the drop's items at once, since they are gone after the event,
// then walked. Null when the drop held no file.
export function fromDrop(dataTransfer) {
  const dropped = [...dataTransfer.items].filter((item) => item.kind === 'file')
    .map((item) => ({ entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null, file: item.getAsFile() }));
  if (dropped.length === 0) return null;
  return (async () => {
    const files = [];
    for (const { entry, file } of dropped) {
      if (entry && entry.isDirectory) await walkEntry(entry, files);
      else if (file) files.push({ file, path: file.name, inFolder: false });
    }
    return { files, givenAtOnce: dropped.length };
  })();
}

async function walkHandle(directory, prefix, files) {
  for await (const [name, handle] of directory.entries()) {
    if (handle.kind === 'directory') await walkHandle(handle, `${prefix}${name}/`, files);
    else files.push({ handle, path: prefix + name, inFolder: true });
  }
}

// A folder to fix in place: its files and those of its subfolders, as handles.
export async function fromDirectoryHandle(directory) {
  const files = [];
  await walkHandle(directory, '', files);
  return { files, givenAtOnce: 1 };
}

// What is fixed of what was found, in order (`items`), and the files left alone, as the note on
// them tells them (how many, those named, a handful, and how many more, and whether they were
// shared; null when none was), by the core's rule of several files.
export function chosen(core, { files, givenAtOnce, shared = false }) {
  const { images, leftAlone, named } = core.select(files, givenAtOnce, shared);
  return {
    items: images.map((place) => files[place]),
    leftAlone: leftAlone === 0 ? null
      : { count: leftAlone, named: named.map((place) => files[place].path), more: leftAlone - named.length, shared },
  };
}

// The File of an item found by walking a dropped folder, taken only once its turn comes.
export function fileOf(item) {
  if (!item.entry) return Promise.resolve(item.file);
  return new Promise((resolve, reject) => item.entry.file(resolve, reject));
}
