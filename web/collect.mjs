// What a pick or a drop gives to fix, as { items: [{ file | entry | handle, path, inFolder }],
// leftAlone: [path] }. One file given on its own is fixed whatever its name, as the command line
// fixes the path it is given; of several given at once, and inside folders, only ROM images
// (.gba, in any case) are, and every other file is listed and left alone, never read: saves
// (.sav) of erased flash end in 0xFF too. Folders are walked whole, and their files listed by path.

const isRomImage = (name) => name.toLowerCase().endsWith('.gba');
const byPath = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function sorted(found) {
  found.items.sort((a, b) => byPath(a.path, b.path));
  found.leftAlone.sort(byPath);
  return found;
}

// Files chosen with the file input, one by one or a folder's (webkitdirectory).
export function fromInput(files) {
  const found = { items: [], leftAlone: [] };
  const several = files.length > 1;
  for (const file of files) {
    const path = file.webkitRelativePath || file.name;
    const inFolder = path !== file.name;
    if (!(several || inFolder) || isRomImage(file.name)) found.items.push({ file, path, inFolder });
    else found.leftAlone.push(path);
  }
  return sorted(found);
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function walkEntry(directory, found) {
  const reader = directory.createReader();
  for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
    for (const entry of batch) {
      const path = entry.fullPath.replace(/^\//, '');
      if (entry.isDirectory) await walkEntry(entry, found);
      else if (isRomImage(entry.name)) found.items.push({ entry, path, inFolder: true });
      else found.leftAlone.push(path);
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
    const found = { items: [], leftAlone: [] };
    const several = dropped.length > 1;
    for (const { entry, file } of dropped) {
      if (entry && entry.isDirectory) await walkEntry(entry, found);
      else if (file && (!several || isRomImage(file.name))) found.items.push({ file, path: file.name, inFolder: false });
      else if (file) found.leftAlone.push(file.name);
    }
    return sorted(found);
  })();
}

async function walkHandle(directory, prefix, found) {
  for await (const [name, handle] of directory.entries()) {
    if (handle.kind === 'directory') await walkHandle(handle, `${prefix}${name}/`, found);
    else if (isRomImage(name)) found.items.push({ handle, path: prefix + name, inFolder: true });
    else found.leftAlone.push(prefix + name);
  }
}

// A folder to fix in place: its ROM images and those of its subfolders, as handles.
export async function fromDirectoryHandle(directory) {
  const found = { items: [], leftAlone: [] };
  await walkHandle(directory, '', found);
  return sorted(found);
}

// The File of an item found by walking a dropped folder, taken only once its turn comes.
export function fileOf(item) {
  if (!item.entry) return Promise.resolve(item.file);
  return new Promise((resolve, reject) => item.entry.file(resolve, reject));
}

// The note on the files left alone: a handful by name, then how many more (never "1 more").
export function leftAloneNote(leftAlone) {
  if (leftAlone.length === 0) return '';
  const handful = 5;
  const named = leftAlone.length <= handful + 1 ? leftAlone : leftAlone.slice(0, handful);
  const more = leftAlone.length - named.length;
  const list = more === 0 ? named.join(', ') : `${named.join(', ')} and ${more} more`;
  const count = leftAlone.length === 1 ? '1 file that is not a ROM image was' : `${leftAlone.length} files that are not ROM images were`;
  return `${count} left alone: ${list}. Of several files, and in folders, only .gba files are fixed, so saves ` +
    'and everything else are never read or changed; choose a file on its own to fix it whatever its name.';
}
