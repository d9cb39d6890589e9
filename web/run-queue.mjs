// The program's runs and the page's other work on them, one after another. Each run's host is
// the module object's `page` while it runs, which src/entry_web.cpp asks for every step.

export function runQueue(ready) {
  let stopped = false;
  let work = Promise.resolve();
  return {
    // Set once the program has stopped in the middle of a run: it can't be trusted with another.
    get stopped() { return stopped; },
    stop() { stopped = true; },
    // Does `job` after all the work before it; resolves as it does.
    then(job) {
      const done = work.then(job);
      work = done.catch(() => {});
      return done;
    },
    // One run of the program on the host's file, shown by this name: its exit status, or null
    // when the program has stopped, in this run or before it.
    async fix(host, name) {
      if (stopped) return null;
      let quorvel = null;
      try {
        quorvel = await ready;
        quorvel.page = host;
        return await quorvel.ccall('quorvel_fix', 'number', ['string'], [name], { async: true });
      } catch {
        stopped = true;
        return null;
      } finally {
        if (quorvel) quorvel.page = null;
      }
    },
  };
}
