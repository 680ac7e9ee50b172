#!/usr/bin/env bash
# Tests tools/package.sh on an already built distribution folder:
#   tools/package_test.sh <build folder>
# With a throwaway self-signed code-signing certificate: the archive lists
# exactly the distribution's files, its checksum matches, every .exe and .dll
# in it carries a signature that verifies, our own binaries are stripped, and
# a signature checked against the wrong certificate makes packaging fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
certificate kavro-test-signing
certificate someone-else

export KAVRO_SIGN_CERT=$work/kavro-test-signing.pem KAVRO_SIGN_KEY=$work/kavro-test-signing.key
export KAVRO_SIGN_CA_FILE=$work/kavro-test-signing.pem
unset KAVRO_SIGN_TIMESTAMP_URL KAVRO_SIGN_KEY_PASSWORD_FILE
bash "$here/package.sh" --build-dir "$build_dir" --out "$work/out"

zip_file=$(ls "$work"/out/Kavro-Tunnel-Setup-*.zip)
name=$(basename "$zip_file")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[ "$name" = "Kavro-Tunnel-Setup-$version.zip" ] || fail "archive name $name"

# The checksum file names the archive and matches it.
(cd "$work/out" && sha256sum --check --quiet "$name.sha256") || fail "checksum does not match"
grep -q "  $name\$" "$work/out/$name.sha256" || fail "checksum file does not name $name"

# Exactly the distribution's files, nothing more, nothing less.
(cd "$build_dir/dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/expected"
unzip -Z1 "$zip_file" | LC_ALL=C sort >"$work/listed"
diff -u "$work/expected" "$work/listed" || fail "archive listing differs from the distribution folder"

# Every binary is signed with the test certificate and verifies; none of
# our own (outside the payload) keeps a symbol table.
mkdir "$work/unpacked"
unzip -q "$zip_file" -d "$work/unpacked"
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  osslsigncode verify -in "$file" -CAfile "$KAVRO_SIGN_CA_FILE" >"$work/verify.txt" 2>&1 ||
    { cat "$work/verify.txt" >&2; fail "signature of ${file#"$work"/unpacked/} does not verify"; }
  grep -q "kavro-test-signing" "$work/verify.txt" || fail "${file#"$work"/unpacked/} is not signed by the test certificate"
  case "$file" in
    */assets/payload/*) ;;
    *) if x86_64-w64-mingw32-objdump -h "$file" | grep -q '\.debug_'; then
         fail "${file#"$work"/unpacked/} still has debug sections"
       fi ;;
  esac
done < <(find "$work/unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$count" -ge 5 ] || fail "only $count binaries in the archive"

# The build's own copy is untouched: still unsigned.
if osslsigncode extract-signature -in "$build_dir/dist/kavro_tunnel.exe" -out "$work/sig" >/dev/null 2>&1; then
  fail "packaging signed the build's own kavro_tunnel.exe"
fi

# Verification really checks: against another certificate it fails, and so
# does packaging.
if KAVRO_SIGN_CA_FILE=$work/someone-else.pem bash "$here/package.sh" --build-dir "$build_dir" --out "$work/other" \
     >/dev/null 2>&1; then
  fail "packaging passed although the signatures do not verify against the given certificate"
fi

if [ "$failures" -ne 0 ]; then
  echo "0 passed, $failures failed" >&2
  exit 1
fi
echo "packaging: $count binaries signed and verified, $(wc -l <"$work/listed") files, $(stat -c %s "$zip_file") bytes"
