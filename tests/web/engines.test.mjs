// The page tests' wait for a download (tests/web/engines.mjs), with a process of its own that
// saves a file as each engine does, held up half-way for as long as the test likes, as a busy
// machine holds up a browser's writes: the file is taken whole, never at the pause. Needs no
// browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { waitForFile } from './engines.mjs';

const half = 1 << 20;
// Each writer says "held" at its pause and goes on once it reads a line.
const writers = [
  { engine: 'WebKit, which writes the file in place', script: `exec 3>"$0"; head -c ${half} /dev/zero >&3
     echo held; read -r _; head -c ${half} /dev/zero >&3` },
  { engine: 'Firefox, which makes an empty file of the name first and then writes a partial file beside it and puts that in its place',
    script: `: >"$0"; echo held; read -r _
     head -c ${2 * half} /dev/zero >"$0.part"; mv "$0.part" "$0"` },
];

for (const { engine, script } of writers) {
  test(`a download saved as ${engine}, held up half-way, is taken whole`, async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-download-'));
    const writer = spawn('sh', ['-c', script, path.join(folder, 'image.gba')], { stdio: ['pipe', 'pipe', 'inherit'] });
    try {
      const lines = readline.createInterface({ input: writer.stdout })[Symbol.asyncIterator]();
      assert.equal((await lines.next()).value, 'held');
      let taken = null;
      const waiting = waitForFile(folder, 'image.gba').then((file) => { taken = fs.statSync(file).size; });
      // Long enough for a wait that goes by how long the file stands still to take it.
      await new Promise((resolve) => setTimeout(resolve, 1000));
      assert.equal(taken, null, `taken at ${taken} bytes, while its writer was held up`);
      writer.stdin.end('go on\n');
      await waiting;
      assert.equal(taken, 2 * half);
    } finally {
      writer.kill();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
}
