// Lists the exports of the front end's modules that nothing uses: no other
// module imports them (tests count as importers) and their own module does not
// use them either, so that a leftover is found when it is left behind (the
// compiler's unused-locals check does the same for what is not exported).
// Exits 1 when there is one. Usage: node scripts/unused-exports.mjs
//
// A module loaded by a dynamic import(), or imported whole (`import * as`),
// counts as using all of its exports; the pages' entry modules, the build
// configurations and the declaration files are not checked.
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const configPath = join(root, "tsconfig.json");
const config = ts.getParsedCommandLineOfConfigFile(
  configPath,
  {},
  { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} },
);
if (!config) throw new Error("tsconfig.json could not be read");
const program = ts.createProgram(config.fileNames, config.options);
const checker = program.getTypeChecker();

const own = program
  .getSourceFiles()
  .filter((file) => !file.isDeclarationFile && !file.fileName.includes("/node_modules/"));
const isEntry = (file) => /\/src\/[^/]+\/main\.tsx$|\/vite[^/]*\.config\.ts$/.test(file.fileName);

/** The declaration a symbol stands for, through import and export aliases. */
const original = (symbol) => (symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol);

const used = new Set();
const wholeModules = new Set();

function moduleOf(specifier) {
  const symbol = checker.getSymbolAtLocation(specifier);
  return symbol?.valueDeclaration?.getSourceFile?.() ?? symbol?.declarations?.[0]?.getSourceFile?.();
}

function visit(node) {
  if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) {
    const bindings = ts.isImportDeclaration(node) ? node.importClause : node.exportClause;
    if (ts.isExportDeclaration(node) && !node.exportClause) {
      // `export * from`: the names are used where the re-exporting module's are.
    } else if (bindings) {
      const target = moduleOf(node.moduleSpecifier);
      if (ts.isImportDeclaration(node) && bindings.name) {
        const symbol = checker.getSymbolAtLocation(bindings.name);
        if (symbol) used.add(original(symbol));
      }
      const named = ts.isImportDeclaration(node) ? bindings.namedBindings : bindings;
      if (named && ts.isNamespaceImport(named)) {
        if (target) wholeModules.add(target.fileName);
      } else if (named && (ts.isNamedImports(named) || ts.isNamedExports(named))) {
        for (const element of named.elements) {
          const symbol = checker.getSymbolAtLocation(element.propertyName ?? element.name);
          if (symbol) used.add(original(symbol));
          const local = checker.getSymbolAtLocation(element.name);
          if (local) used.add(original(local));
        }
      }
    }
  }
  if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
    const [specifier] = node.arguments;
    if (specifier && ts.isStringLiteralLike(specifier)) {
      const target = moduleOf(specifier);
      if (target) wholeModules.add(target.fileName);
    }
  }
  // vi.mock("./module", ...) stands in for the whole module.
  if (ts.isCallExpression(node) && /^vi\.(mock|doMock)$/.test(node.expression.getText())) {
    const [specifier] = node.arguments;
    if (specifier && ts.isStringLiteralLike(specifier)) {
      const target = moduleOf(specifier);
      if (target) wholeModules.add(target.fileName);
    }
  }
  ts.forEachChild(node, visit);
}
for (const file of own) visit(file);

const unused = [];
for (const file of own) {
  if (isEntry(file) || wholeModules.has(file.fileName)) continue;
  const moduleSymbol = checker.getSymbolAtLocation(file);
  if (!moduleSymbol) continue;
  for (const symbol of checker.getExportsOfModule(moduleSymbol)) {
    const target = original(symbol);
    if (used.has(target) || used.has(symbol)) continue;
    // Re-exported from here: the original module's own check covers it.
    if (target.declarations?.[0] && target.declarations[0].getSourceFile() !== file) continue;
    // Used in its own module: only the word `export` is spare, which is no leftover.
    const name = symbol.getName();
    const mentions = file.text.match(new RegExp(`(?<![\\w$])(?<![^.]\\.)${name.replace(/\$/g, "\\$")}(?![\\w$])`, "g"));
    if (name !== "default" && (mentions?.length ?? 0) > 1) continue;
    const declaration = target.declarations?.[0] ?? symbol.declarations?.[0];
    const line = declaration ? file.getLineAndCharacterOfPosition(declaration.getStart()).line + 1 : 0;
    unused.push(`${relative(root, file.fileName)}:${line}: ${name}`);
  }
}

if (unused.length) {
  console.log(`unused exports (${unused.length}): nothing imports them; remove them`);
  for (const line of unused.sort()) console.log(`  ${line}`);
  process.exit(1);
}
console.log(`unused exports: none in ${own.length} modules`);
