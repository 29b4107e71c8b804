// Keeps the front end's dependencies pointing one way: app -> features -> shared -> libraries.
// A feature or library is used from outside only through its index, except that a feature's
// `page` module may be loaded on demand with import(); libraries may use only the libraries
// named in `libraryDependencies`; nothing but tests uses the test fakes.
import path from 'node:path';

const sourceRoot = path.resolve(import.meta.dirname, '../src');

const rank = { lib: 1, shared: 2, features: 3, app: 4 };

const libraryDependencies = {
  dictionary: [],
  bridge: [],
  gateway: ['bridge', 'dictionary'],
  catalog: ['gateway', 'dictionary'],
};

const isTestFile = (file) => /\.test\.tsx?$/.test(file);

/** The unit a file under src belongs to: its layer and, for features and libraries, the name. */
function unitOf(file) {
  const relative = path.relative(sourceRoot, file);
  if (relative.startsWith('..') || path.isAbsolute(relative)) return null;
  const [layer, name, ...rest] = relative.split(path.sep);
  if (layer === 'features' || layer === 'lib') return { layer, name, inner: rest.join('/') };
  return { layer, name: null, inner: [name, ...rest].filter(Boolean).join('/') };
}

function resolveSource(source, importer) {
  if (source.startsWith('@/')) return path.join(sourceRoot, source.slice(2));
  if (source.startsWith('.')) return path.resolve(path.dirname(importer), source);
  return null;
}

const isIndex = (inner) => inner === '' || /^index(\.tsx?)?$/.test(inner);
const isPage = (inner) => /^page(\.tsx?)?$/.test(inner);

function violation(from, to, importerIsTest, onDemand) {
  if (to.layer === 'test') {
    return from.layer === 'test' || importerIsTest ? null : 'only tests may use the test fakes';
  }
  if (from.layer === 'test') return null;
  if (to.layer === 'styles') return from.layer === 'app' || from.layer === 'styles' ? null : 'only the app loads the style sheet';
  const sameUnit = from.layer === to.layer && from.name === to.name;
  if (sameUnit) return null;
  if (from.layer === 'lib' && to.layer === 'lib') {
    const allowed = libraryDependencies[from.name] ?? [];
    if (!allowed.includes(to.name)) return `library "${from.name}" may not use library "${to.name}"`;
  } else if ((rank[to.layer] ?? 0) > (rank[from.layer] ?? 0)) {
    return `${from.layer} may not depend on ${to.layer}`;
  }
  if (to.layer === 'features' && isPage(to.inner)) {
    return onDemand ? null : `load features/${to.name}/page on demand with import()`;
  }
  if ((to.layer === 'features' || to.layer === 'lib') && !isIndex(to.inner)) {
    return `use ${to.layer}/${to.name} through its index, not its insides`;
  }
  return null;
}

const direction = {
  meta: {
    type: 'problem',
    docs: { description: 'keep imports between app, features, shared parts and libraries pointing one way' },
    schema: [],
  },
  create(context) {
    const importer = context.filename;
    const from = unitOf(importer);
    if (!from) return {};
    const importerIsTest = isTestFile(importer);
    const check = (node) => {
      const source = node.source;
      if (!source || source.type !== 'Literal' || typeof source.value !== 'string') return;
      const target = resolveSource(source.value, importer);
      if (!target) return;
      const to = unitOf(target);
      if (!to) return;
      const problem = violation(from, to, importerIsTest, node.type === 'ImportExpression');
      if (problem) context.report({ node: source, message: `${problem} ("${source.value}")` });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};

export default { rules: { direction } };
