// Parses PowerShell scripts with a PowerShell grammar and fails on the first
// script that does not parse. The install scripts cannot run on the build
// machines, so this is the check that they are at least well-formed.
//
//   node check_ps_grammar.mjs --modules <folder with node_modules> script.ps1...
//
// Exit code 0 when every script parses, 1 when one does not (each error is
// listed with its line and column), 2 when the grammar cannot be loaded.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
const at = args.indexOf('--modules');
const modules = at >= 0 ? resolve(args.splice(at, 2)[1]) : process.cwd();
if (args.length === 0) {
  console.error('usage: check_ps_grammar.mjs --modules <folder> script.ps1...');
  process.exit(2);
}

// The packages live in the build folder, not beside this file, so they are
// resolved from there. The grammar package is an ES module with top-level
// await, which only import() can load.
let Parser, PowerShell;
try {
  const require = createRequire(join(modules, 'package.json'));
  Parser = (await import(pathToFileURL(require.resolve('tree-sitter')))).default;
  PowerShell = (await import(pathToFileURL(require.resolve('tree-sitter-powershell')))).default;
} catch (error) {
  console.error(`Cannot load the PowerShell grammar from ${modules}: ${error.message}`);
  process.exit(2);
}

const parser = new Parser();
parser.setLanguage(PowerShell);

// ERROR nodes are text the grammar could not place; MISSING nodes are
// tokens it had to invent (a closing brace, say) to finish the tree.
function problems(node, found = []) {
  if (node.isError || node.isMissing) {
    const { row, column } = node.startPosition;
    const what = node.isMissing ? `missing ${node.type}` : `cannot parse "${node.text.split('\n')[0].slice(0, 60)}"`;
    found.push(`line ${row + 1}, column ${column + 1}: ${what}`);
  } else if (node.hasError) {
    for (const child of node.children) problems(child, found);
  }
  return found;
}

let failed = false;
for (const file of args) {
  // A byte-order mark is allowed in a script but is not PowerShell text.
  const source = readFileSync(file, 'utf8').replace(/^\uFEFF/, '');
  // The binding's default buffer is too small for longer scripts; give the
  // parser a callback instead of the whole string.
  const tree = parser.parse((index) => source.slice(index, index + 4096));
  const found = problems(tree.rootNode);
  if (found.length === 0) {
    console.log(`${file}: parses`);
    continue;
  }
  failed = true;
  for (const problem of found) console.log(`${file}: ${problem}`);
}
process.exit(failed ? 1 : 0);
