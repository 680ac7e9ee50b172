#!/usr/bin/env bash
# Packs a folder for the one-file Setup program:
#   tools/setup_content.sh <folder> <out folder> [--list-from <folder>]
# writes <out>/setup.cab (every file of the folder, MSZIP-compressed, names
# relative with backslashes) and <out>/setup.sha256 (sha256sum lines of the
# same files), and <out>/content.sha256 (the same of the packed folder
# itself, to tell whether anything changed). --list-from takes the list from another folder with the same
# files (the tests use it to build a Setup whose cabinet differs from its
# list). Outputs that would not change are left as they are, so that the
# Setup program is linked again only when its content changed.
set -euo pipefail
content=$(cd "$1" && pwd)
out=$2
list_from=$content
[ "${3:-}" = --list-from ] && list_from=$(cd "$4" && pwd)
command -v gcab >/dev/null || { echo "setup_content.sh: gcab is missing (run tools/bootstrap.sh)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$content" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/files"
mapfile -t files <"$tmp/files"
[ ${#files[@]} -gt 0 ] || { echo "setup_content.sh: $content is empty" >&2; exit 1; }
(cd "$list_from" && sha256sum -- "${files[@]}") >"$tmp/setup.sha256"
(cd "$content" && sha256sum -- "${files[@]}") >"$tmp/content.sha256"
if [ -f "$out/setup.cab" ] && cmp -s "$tmp/setup.sha256" "$out/setup.sha256" &&
   cmp -s "$tmp/content.sha256" "$out/content.sha256"; then
  exit 0
fi
(cd "$content" && gcab --create --zip "$tmp/setup.cab" "${files[@]}")
mv "$tmp/setup.cab" "$out/setup.cab"
mv "$tmp/setup.sha256" "$out/setup.sha256"
mv "$tmp/content.sha256" "$out/content.sha256"
