// ESLint over the pages, the tests and the benchmarks' scripts: a few rules that find real
// faults (a name used but never defined, one defined but never used, an import hidden by a
// local of the same name), and a warning for a function grown past what reads in one sitting.
import globals from 'globals';

/** A local that takes an imported name: the import is out of reach where it is meant. */
const noShadowImport = {
  meta: { type: 'problem', schema: [], messages: { shadow: "'{{name}}' hides the import of the same name" } },
  create(context) {
    return {
      'Program:exit'() {
        const scopes = context.sourceCode.scopeManager.scopes;
        const moduleScope = scopes.find((s) => s.type === 'module');
        if (!moduleScope) return;
        const imported = new Set(moduleScope.variables
          .filter((v) => v.defs.some((d) => d.type === 'ImportBinding')).map((v) => v.name));
        for (const scope of scopes) {
          if (scope === moduleScope || scope.type === 'global') continue;
          for (const v of scope.variables) {
            if (imported.has(v.name) && v.identifiers.length) {
              context.report({ node: v.identifiers[0], messageId: 'shadow', data: { name: v.name } });
            }
          }
        }
      },
    };
  },
};

const rules = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
  'mizzlet/no-shadow-import': 'error',
  'max-lines-per-function': ['warn', { max: 200, skipBlankLines: true, skipComments: true }],
};
const plugins = { mizzlet: { rules: { 'no-shadow-import': noShadowImport } } };

export default [
  { ignores: ['web/vendor/**', 'node_modules/**', 'build*/**'] },
  {
    files: ['web/**/*.js', 'web/**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.browser } },
    plugins,
    rules,
  },
  {
    // Node scripts; page tests also hand functions to the browser, which run with its globals.
    files: ['tests/**/*.mjs', 'tests/**/*.js', 'bench/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
    plugins,
    rules,
  },
];
