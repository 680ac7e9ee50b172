// Checks where the install scripts use the auth key. The key must never
// stand in a text that becomes a command line, a log line or console output;
// it may only be passed on inside PowerShell and written into the service's
// configuration file. With a PowerShell grammar, this check finds:
//   - an expandable string ("...") that holds the key variable, except the
//     configuration file's content (the string that starts with pbx_domain=);
//   - a call of a command that prints, logs or builds a command line with
//     the key variable among its arguments;
//   - an assignment to a .Arguments property (a process's command line) that
//     holds the key variable.
//
//   node check_key_use.mjs --modules <folder with node_modules> script.ps1...
//
// Exit code 0 when no script uses the key so, 1 when one does (each use is
// listed with its line), 2 when the grammar cannot be loaded.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
const at = args.indexOf('--modules');
const modules = at >= 0 ? resolve(args.splice(at, 2)[1]) : process.cwd();
if (args.length === 0) {
  console.error('usage: check_key_use.mjs --modules <folder> script.ps1...');
  process.exit(2);
}

let Parser, PowerShell;
try {
  const require = createRequire(join(modules, 'package.json'));
  Parser = (await import(pathToFileURL(require.resolve('tree-sitter')))).default;
  PowerShell = (await import(pathToFileURL(require.resolve('tree-sitter-powershell')))).default;
} catch (error) {
  console.error(`Cannot load the PowerShell grammar from ${modules}: ${error.message}`);
  process.exit(2);
}

// $AuthKey or ${AuthKey}, not $AuthKeyFile; PowerShell names ignore case.
const key = /\$\{?authkey\}?(?![\w])/i;
// Commands whose arguments end up on a console, in a log or on a command line.
const exposing = new Set([
  'write-output', 'write-host', 'write-information', 'write-warning', 'write-error', 'write-verbose',
  'write-step', 'exit-step', 'write-console', 'write-logline', 'write-heartbeat', 'add-content', 'set-content',
  'out-file', 'start-process', 'invoke-nssm', 'convertto-literal', 'convertto-argument',
]);

function uses(node, found = []) {
  const line = node.startPosition.row + 1;
  if (node.type === 'expandable_string_literal') {
    if (key.test(node.text) && !/^"pbx_domain=/i.test(node.text)) found.push(`line ${line}: the key in the text ${node.text.slice(0, 60)}`);
    return found;
  }
  if (node.type === 'command') {
    const name = node.children.find((c) => c.type === 'command_name');
    if (name && exposing.has(name.text.toLowerCase()) && key.test(node.text.slice(name.text.length))) {
      found.push(`line ${line}: the key passed to ${name.text}`);
    }
  }
  if (node.type === 'assignment_expression') {
    const left = node.children[0];
    if (left && /\.arguments\s*$/i.test(left.text) && key.test(node.text.slice(left.text.length))) {
      found.push(`line ${line}: the key on a process's command line`);
    }
  }
  for (const child of node.children) uses(child, found);
  return found;
}

const parser = new Parser();
parser.setLanguage(PowerShell);
let failed = false;
for (const file of args) {
  const source = readFileSync(file, 'utf8').replace(/^\uFEFF/, '');
  const tree = parser.parse((index) => source.slice(index, index + 4096));
  const found = uses(tree.rootNode);
  if (found.length === 0) {
    console.log(`${file}: the key stays off command lines and output`);
    continue;
  }
  failed = true;
  for (const use of found) console.log(`${file}: ${use}`);
}
process.exit(failed ? 1 : 0);
