// The linter of the JavaScript outside the interface (ui/ has its own): the end-to-end tests, the simulated
// devices, the benchmarks and the page side of the command bridge. scripts/static-checks runs it with the
// eslint that tests/e2e installs, and this file takes its rule sets from there too.
import { createRequire } from 'node:module';

const require = createRequire(new URL('./tests/e2e/package.json', import.meta.url));
const js = require('@eslint/js');
const globals = require('globals');

export default [
  { ignores: ['**/node_modules/**', 'build*/**', 'ui/**'] },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A name starting with _ is unused on purpose, and so is a property that a rest pattern leaves out.
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
    },
  },
  // Node programs: CommonJS where no package.json says otherwise (bench/, tests/sim/).
  { files: ['**/*.js'], languageOptions: { sourceType: 'commonjs', globals: globals.node } },
  // tests/e2e is "type": "module". Its files also hold functions that WebDriver runs inside the page.
  {
    files: ['**/*.mjs', 'tests/e2e/**/*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
  // Injected into the page as a classic script; the shell fills in the placeholders before it does.
  {
    files: ['src/shell/bridge/bridge.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {
        ...globals.browser,
        __ARDENFELL_ORIGIN__: 'readonly',
        __ARDENFELL_KEY__: 'readonly',
        __ARDENFELL_LABEL__: 'readonly',
        __ARDENFELL_HANDLER__: 'readonly',
      },
    },
  },
];
