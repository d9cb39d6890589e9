// The link to a zip of every fixed file of a collection, and what the page says while it is made
// or when it can't be.
import { FileChanged } from '../downloads/fixed-image.mjs';
import { zipOf } from '../downloads/zip.mjs';
import { restore, show, showing } from './i18n.mjs';
import { name, showValue } from './shown.mjs';

// What went wrong in making the zip, in the page's own words: never the browser's.
function zipFailure(error) {
  if (error instanceof FileChanged) return { key: 'zipChanged', values: { name: name(error.path) } };
  return { key: 'zipFailed' };
}

// The link to a zip of every fixed file. The zip is made when it is asked for, not with the runs,
// since reading every fixed image again takes a while; and made anew each time, reading each file
// again, since a file may have changed since the last one. Until then the link leads nowhere, but
// is there to be reached and followed like any other.
export function zipLink(downloadAll, message) {
  let entries = [];
  const fixedEntries = () => entries.filter((entry) => entry.fixed !== null);
  // Each collection's own number: what was made for one is never shown for another.
  let shownNow = 0;
  const nowhere = '#';
  downloadAll.href = nowhere;
  let zipUrl = null;
  const forgetZip = () => {
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
  };
  let zipping = null;
  let saving = false;
  downloadAll.addEventListener('click', async (event) => {
    if (saving) return;
    event.preventDefault();
    const collectionShown = shownNow;
    if (zipping === collectionShown) return;
    zipping = collectionShown;
    const note = showing(message);
    show(message, 'makingZip');
    let zip;
    try {
      zip = await zipOf(fixedEntries(), () => shownNow !== collectionShown);
    } catch (error) {
      if (shownNow === collectionShown) showValue(message, zipFailure(error));
      return;
    } finally {
      if (zipping === collectionShown) zipping = null;
    }
    if (shownNow !== collectionShown) return;
    restore(message, note);
    forgetZip();
    zipUrl = URL.createObjectURL(zip);
    downloadAll.href = zipUrl;
    saving = true;
    downloadAll.click();
    saving = false;
    downloadAll.href = nowhere;
  });
  return {
    // Ends what the collection shown was making.
    stop() {
      shownNow += 1;
      forgetZip();
    },
    clear() {
      entries = [];
    },
    // A file's place in the zip, in the list's order whatever order the runs end in; it is in the
    // zip once its fixed image is given.
    place(path, inFolder) {
      const entry = { path, inFolder, fixed: null };
      entries.push(entry);
      return (image) => { entry.fixed = image; };
    },
    // Shows the link if there are files enough to zip, and tells whether it did.
    finish() {
      const zip = fixedEntries().length >= 2;
      downloadAll.hidden = !zip;
      return zip;
    },
  };
}
