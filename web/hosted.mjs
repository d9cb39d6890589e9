// What the hosted copy is handed, beside what is picked and dropped on the page (page.mjs): the
// service worker that keeps it offline and says when a new release has taken over, files opened
// with the installed app, and files shared to it.
import { chosen, fromShare } from './collect.mjs';
import { show } from './view/i18n.mjs';

const element = (id) => document.getElementById(id);

// The hosted copy works offline once visited. Its service worker is always fetched anew, and
// says when it has taken over with a release other than this page's.
if (document.querySelector('link[rel="manifest"]') && window.isSecureContext && 'serviceWorker' in navigator) {
  const version = element('version').textContent;
  navigator.serviceWorker.addEventListener('message', (event) => {
    const released = event.data && event.data.quorvelVersion;
    if (released && released !== version) show(element('update'), 'updateReady', { version: released });
  });
  navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {});
}

// Takes what is handed to the page, given what of page.mjs it needs: the core once it is
// `ready`, `fix()`, `say()` and `inTurn()` as they are there, `mayWrite()` and the `gone`
// stand-in, the views and their parts. Returns `withdraw()`, which takes back a share offered to
// be fixed.
export function takeWhatIsHanded({ ready, fix, say, inTurn, mayWrite, gone, single, collection, parts }) {
  // What the system hands the installed app (the hosted copy's manifest). Files opened with it
  // (file_handlers, given through launchQueue in Chromium) are fixed in place where writing them
  // is allowed, asked as for Fix a file in place…, and the others as picked files are; files shared
  // to it (share_target) come from the service worker, which holds them for the page the share
  // opened (below). A launch with no files changes nothing.
  async function fixOpened(handles) {
    const core = await ready.catch(() => null);
    if (!core) return say('fixerNotStarted');
    const found = { files: handles.map((handle) => ({ handle, path: handle.name, inFolder: false })),
      givenAtOnce: handles.length };
    for (const item of chosen(core, found).items) {
      if (await mayWrite(item.handle)) continue;
      item.file = await item.handle.getFile().catch(() => ({ ...gone, name: item.path }));
      delete item.handle;
    }
    return fix(found);
  }
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(({ files = [] }) => {
      const handles = files.filter((handle) => handle.kind === 'file');
      if (handles.length > 0) fixOpened(handles);
    });
  }

  // Files shared: any page of any site can post files to the share's address, and the share
  // sheet's post can't be told from one that says nothing of where it came from, so what came is
  // shown, its ROM images named, and fixed as picked files only once the person presses the
  // page's button (the files left alone are named at once; none of them is ever read). The
  // service worker refuses what a page of another site posted, and a share too large for it to
  // hold; a share of no file is said to be one.
  let offered = null;
  parts.fixShared.addEventListener('click', () => {
    const found = offered;
    offered = null;
    if (found) fix(found);
  });
  async function offerShare(found) {
    const core = await ready.catch(() => null);
    if (!core) return say('fixerNotStarted');
    const { items, leftAlone } = chosen(core, found);
    if (items.length === 0) return say('noImageFound', leftAlone);
    return inTurn(() => {
      collection.stop();
      const count = items.length;
      single.say({ key: 'sharedImages', values: { count, names: { list: items.map((item) => ({ name: item.path })) } } }, leftAlone);
      offered = found;
      show(parts.fixShared, 'fixShared', { count });
      parts.fixShared.hidden = false;
      parts.fixShared.focus();
    });
  }
  const shareSaid = new Map([['empty', 'sharedNothing'], ['from-another-site', 'sharedFromAnotherSite'], ['too-large', 'shareTooLarge']]);
  const handed = new URLSearchParams(window.location.search);
  if (handed.has('shared') || handed.has('share')) {
    window.history.replaceState(null, '', window.location.pathname);
    const worker = 'serviceWorker' in navigator ? navigator.serviceWorker.controller : null;
    // Said once the page is ready (or has said it can't fix), which is said first.
    const afterReady = (said) => ready.catch(() => {}).then(() => say(said));
    if (shareSaid.has(handed.get('share'))) {
      afterReady(shareSaid.get(handed.get('share')));
    } else if (!worker || !handed.get('shared')) {
      afterReady('shareGone');
    } else {
      // The worker answers once, on a port of the page's own.
      const channel = new MessageChannel();
      channel.port1.onmessage = ({ data: held }) => {
        channel.port1.close();
        if (held) offerShare(fromShare(held));
        else afterReady('shareGone');
      };
      worker.postMessage({ quorvelShared: handed.get('shared') }, [channel.port2]);
    }
  }
  return { withdraw() { offered = null; } };
}
