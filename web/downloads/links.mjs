// The page's download links: a Blob offered under a name, and a link to a fixed image followed
// only once the file is found to be as it was fixed.
import { readFixed } from './fixed-image.mjs';

// A link to a fixed image, followed only once the file is found to be as it was fixed
// (fixed-image.mjs); else `changed(fixed)` is called. `fixedOf()` is the image the link stands
// for now; the page's own click after the check is let through.
export function checkBeforeSaving(link, fixedOf, changed) {
  let checking = null;
  let checked = false;
  link.addEventListener('click', async (event) => {
    if (checked) {
      checked = false;
      return;
    }
    event.preventDefault();
    const fixed = fixedOf();
    if (!fixed || checking === fixed) return;
    checking = fixed;
    try {
      await readFixed(fixed);
    } catch {
      if (fixedOf() === fixed) changed(fixed);
      return;
    } finally {
      checking = null;
    }
    if (fixedOf() !== fixed || !link.isConnected) return;
    checked = true;
    link.click();
  });
}

// A link to download a Blob under a name, made once it is asked for; the address it had before
// is let go.
export function offer(link, blob, fileName) {
  if (link.href.startsWith('blob:')) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
}
