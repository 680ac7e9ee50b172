#!/usr/bin/env bash
# Tests tools/package.sh on an already built distribution folder:
#   tools/package_test.sh <build folder>
# With a throwaway self-signed code-signing certificate: the archive lists
# exactly the distribution's files, its checksum matches, every .exe, .dll and
# .ps1 in it carries a signature that verifies, our own binaries are stripped,
# and a signature checked against the wrong certificate makes packaging fail.
# The Setup program likewise: its checksum, its own signature, its imports
# (Windows system libraries only), and the cabinet inside it (unpacked with
# gcab) holding exactly the distribution's files, each signed.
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

# Every binary and script is signed with the test certificate and verifies;
# none of our own binaries (outside the payload) keeps debug sections.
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
done < <(find "$work/unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' -o -iname '*.ps1' \) -print0)
[ "$count" -ge 5 ] || fail "only $count binaries in the archive"
[ "$(find "$work/unpacked" -iname '*.ps1' | wc -l)" -ge 2 ] || fail "the install scripts are not in the archive"

# The Setup program.
setup_file=$work/out/Kavro-Tunnel-Setup-$version.exe
setup_name=$(basename "$setup_file")
if [ ! -f "$setup_file" ]; then
  fail "no $setup_name"
else
  (cd "$work/out" && sha256sum --check --quiet "$setup_name.sha256") || fail "the Setup checksum does not match"
  osslsigncode verify -in "$setup_file" -CAfile "$KAVRO_SIGN_CA_FILE" >"$work/verify.txt" 2>&1 ||
    { cat "$work/verify.txt" >&2; fail "the signature of $setup_name does not verify"; }
  grep -q "kavro-test-signing" "$work/verify.txt" || fail "$setup_name is not signed by the test certificate"
  # Nothing but Windows' own libraries at load time; the cabinet and hash
  # libraries are loaded from System32 at run time instead.
  imports=$(x86_64-w64-mingw32-objdump -p "$setup_file" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [ "$imports" = "advapi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll " ] ||
    fail "$setup_name imports $imports"
  python3 - "$setup_file" "$work/setup.cab" <<'PY' || fail "no cabinet in $setup_name"
import struct, sys
data = open(sys.argv[1], 'rb').read()
description = "Kavro Tunnel Gateway Setup".encode('utf-16-le')
if b'F\0i\0l\0e\0D\0e\0s\0c\0r\0i\0p\0t\0i\0o\0n\0\0\0' not in data or description not in data:
    sys.exit("no FileDescription")
at = data.find(b'MSCF\0\0\0\0')
while at >= 0:
    size = struct.unpack_from('<I', data, at + 8)[0]
    if 0 < size <= len(data) - at:
        open(sys.argv[2], 'wb').write(data[at:at + size])
        sys.exit(0)
    at = data.find(b'MSCF\0\0\0\0', at + 1)
sys.exit(1)
PY
  mkdir "$work/carried"
  gcab --extract --directory "$work/carried" "$work/setup.cab" >/dev/null || fail "gcab cannot unpack the cabinet of $setup_name"
  (cd "$work/carried" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/carried.list"
  diff -u "$work/expected" "$work/carried.list" || fail "the cabinet's listing differs from the distribution folder"
  # The carried files are the archive's files, byte for byte: signed the same.
  while IFS= read -r relative; do
    cmp -s "$work/carried/$relative" "$work/unpacked/$relative" || fail "$relative in the cabinet differs from the archive's"
  done <"$work/carried.list"
fi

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
echo "packaging: $count binaries and scripts signed and verified, $(wc -l <"$work/listed") files, $(stat -c %s "$zip_file") bytes;" \
  "$setup_name $(stat -c %s "$setup_file") bytes, signed, carrying the same files"
