// Makes the page's script one script: web/page.mjs with the modules it imports, the npm packages
// among them included, each package's name, version and licence at the head, as their licences
// ask, and every language of web/lang/languages.json as the module 'quorvel:languages' (its
// texts by language, in the list's order). node tools/web/bundle.mjs OUTPUT
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const [output] = process.argv.slice(2);
const languages = {
  name: 'languages',
  setup(build) {
    build.onResolve({ filter: /^quorvel:languages$/ }, () => ({ path: 'languages', namespace: 'quorvel' }));
    build.onLoad({ filter: /.*/, namespace: 'quorvel' }, () => {
      const codes = JSON.parse(fs.readFileSync(path.join(root, 'web/lang/languages.json'), 'utf8'));
      const imports = codes.map((code, index) => `import l${index} from './web/lang/${code}.json';`);
      const entries = codes.map((code, index) => `${JSON.stringify(code)}: l${index}`);
      return { contents: `${imports.join('\n')}\nexport default { ${entries.join(', ')} };`, resolveDir: root, loader: 'js' };
    });
  },
};
const result = await build({
  entryPoints: [path.join(root, 'web/page.mjs')],
  absWorkingDir: root,
  bundle: true,
  format: 'iife',
  target: 'es2020',
  charset: 'utf8',
  write: false,
  metafile: true,
  logLevel: 'warning',
  plugins: [languages],
});
const packages = new Set(Object.keys(result.metafile.inputs)
  .map((input) => input.match(/^node_modules\/((?:@[^/]+\/)?[^/]+)\//)?.[1]).filter(Boolean));
const notices = [...packages].sort().map((name) => {
  const folder = path.join(root, 'node_modules', name);
  const { version } = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
  const licence = fs.readFileSync(path.join(folder, 'LICENSE'), 'utf8').trim();
  return `/* ${name} ${version}\n\n${licence.replaceAll('*/', '* /')}\n*/\n`;
});
fs.writeFileSync(output, notices.join('') + result.outputFiles[0].text);
