// node .ci/clang-tidy.mjs PRESET...: clang-tidy on each of the project's sources as the build of
// each of these lint presets runs it, but without the build: each preset is configured afresh,
// and every source of its compile commands is linted with the command its build gives
// clang-tidy, as many at a time as there are cores. What the build would compile besides, the
// test presets' builds compile. Prints what clang-tidy finds, and fails if it finds anything.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../', import.meta.url));
const quoted = (word) => `'${word.replaceAll("'", "'\\''")}'`;

const runs = [];
for (const preset of process.argv.slice(2)) {
  execFileSync('cmake', ['--preset', preset, '--fresh'], { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] });
  const build = path.join(root, 'build', preset);
  // The build's own clang-tidy command, as CMake wrote it into the build's rules.
  const commands = new Set([...fs.readFileSync(path.join(build, 'CMakeFiles', 'rules.ninja'), 'utf8')
    .matchAll(/--tidy="([^"]*)"/g)].map((match) => match[1]));
  if (commands.size !== 1) throw new Error(`${preset}: ${commands.size} clang-tidy commands in its build, not one`);
  const tidy = [...commands][0].split(';').map(quoted).join(' ');
  // The project's sources (not GoogleTest's, built from source for some targets and not linted),
  // each once for each set of flags: a source built into two targets alike is linted once.
  const seen = new Set();
  for (const { directory, file, command } of JSON.parse(fs.readFileSync(path.join(build, 'compile_commands.json'), 'utf8'))) {
    const flags = command.replace(/ -o \S+/, '');
    if (!file.startsWith(path.join(root, 'src') + path.sep) && !file.startsWith(path.join(root, 'tests') + path.sep)) continue;
    if (seen.has(`${file} ${flags}`)) continue;
    seen.add(`${file} ${flags}`);
    runs.push({ preset, file, directory, line: `${tidy} ${quoted(file)} -- ${command}` });
  }
}

function lint({ directory, line }) {
  return new Promise((resolve) => {
    const child = spawn('sh', ['-c', line], { cwd: directory, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.stderr.on('data', (data) => { output += data; });
    child.on('close', (status) => resolve({ status, output }));
  });
}

let failed = 0;
let next = 0;
await Promise.all(Array.from({ length: os.availableParallelism() }, async () => {
  while (next < runs.length) {
    const run = runs[next++];
    const { status, output } = await lint(run);
    // Quiet but for the count of the warnings it was asked not to show.
    const found = output.split('\n').filter((text) => text && !/^\d+ warnings? generated\.$/.test(text));
    if (status !== 0 || found.length > 0) {
      failed += 1;
      console.log(`${run.preset}: ${path.relative(root, run.file)}${status === 0 ? '' : ` (status ${status})`}\n${found.join('\n')}`);
    }
  }
}));
console.log(`clang-tidy, as the ${process.argv.slice(2).join(', ')} presets run it: ${runs.length} sources, ${failed} with findings`);
process.exitCode = failed > 0 ? 1 : 0;
