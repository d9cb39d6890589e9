// What a pick or a drop gives to fix, as a list of { file | entry | handle, path, inFolder }:
// every file named on its own is fixed, whatever its name, as the command line fixes the path it
// is given; inside a folder only ROM images (.gba, in any case) are, and every other file there is
// counted and left alone, never read: saves (.sav) of erased flash end in 0xFF too. Folders are
// walked whole, and their files listed by path.

const isRomImage = (name) => name.toLowerCase().endsWith('.gba');
const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

// Files chosen with the file input, one by one or a folder's (webkitdirectory).
export function fromInput(files) {
  const found = { items: [], leftAlone: 0 };
  for (const file of files) {
    const path = file.webkitRelativePath || file.name;
    if (!file.webkitRelativePath || isRomImage(file.name)) found.items.push({ file, path, inFolder: path !== file.name });
    else found.leftAlone += 1;
  }
  found.items.sort(byPath);
  return found;
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function walkEntry(directory, found) {
  const reader = directory.createReader();
  for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
    for (const entry of batch) {
      if (entry.isDirectory) await walkEntry(entry, found);
      else if (isRomImage(entry.name)) found.items.push({ entry, path: entry.fullPath.replace(/^\//, ''), inFolder: true });
      else found.leftAlone += 1;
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
    const found = { items: [], leftAlone: 0 };
    for (const { entry, file } of dropped) {
      if (entry && entry.isDirectory) await walkEntry(entry, found);
      else if (file) found.items.push({ file, path: file.name, inFolder: false });
    }
    found.items.sort(byPath);
    return found;
  })();
}

async function walkHandle(directory, prefix, found) {
  for await (const [name, handle] of directory.entries()) {
    if (handle.kind === 'directory') await walkHandle(handle, `${prefix}${name}/`, found);
    else if (isRomImage(name)) found.items.push({ handle, path: prefix + name, inFolder: true });
    else found.leftAlone += 1;
  }
}

// A folder to fix in place: its ROM images and those of its subfolders, as handles.
export async function fromDirectoryHandle(directory) {
  const found = { items: [], leftAlone: 0 };
  await walkHandle(directory, '', found);
  found.items.sort(byPath);
  return found;
}

// The File of an item found by walking a dropped folder, read only once its turn comes.
export function fileOf(item) {
  if (!item.entry) return Promise.resolve(item.file);
  return new Promise((resolve, reject) => item.entry.file(resolve, reject));
}
