// ESLint on the project's JavaScript: the page's script, its service worker and icon maker, the
// page's tests, the benchmarks and CI's clang-tidy runner. Its recommended rules, no-undef among them, with each file's
// globals: the page's and the service worker's, and for the tests and benchmarks Node's and the
// page's, since the functions they hand to a page run there.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build/**', 'dist/**', 'node_modules/**'] },
  js.configs.recommended,
  { files: ['web/sw.js.in'], languageOptions: { sourceType: 'script', globals: globals.serviceworker } },
  { files: ['web/**/*.mjs'], languageOptions: { globals: { ...globals.browser, createQuorvel: 'readonly', createQuorvelScriptCore: 'readonly' } } },
  { files: ['tools/web/*.mjs', '.ci/*.mjs'], languageOptions: { globals: globals.node } },
  { files: ['tests/*.mjs', 'tests/web/*.mjs', 'bench/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
