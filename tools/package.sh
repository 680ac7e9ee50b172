#!/usr/bin/env bash
# Builds the release and writes what a user downloads:
#   build/<preset>/Kavro-Tunnel-Setup-<version>.exe         the one-file Setup program, carrying the
#                                                            distribution folder as packed below
#   build/<preset>/Kavro-Tunnel-Setup-<version>.exe.sha256  its SHA-256 checksum (sha256sum format)
#   build/<preset>/Kavro-Tunnel-Setup-<version>.zip         the same folder as loose files, binaries stripped
#   build/<preset>/Kavro-Tunnel-Setup-<version>.zip.sha256  its checksum
#
#   tools/package.sh [options] [preset]      (default preset: release)
#     --build-dir DIR      package DIR/dist as it is, without building (the tests use this)
#     --out DIR            write the archive, the Setup program and their checksums to DIR
#                          instead of the build folder
#     --timestamp-url URL  RFC 3161 time-stamping service for the signatures
#                          (or KAVRO_SIGN_TIMESTAMP_URL)
#
# Code signing, when both are set: KAVRO_SIGN_CERT (certificate, PEM or DER)
# and KAVRO_SIGN_KEY (its private key, PEM or DER; KAVRO_SIGN_KEY_PASSWORD_FILE
# names a file with its password when it has one). Every .exe and .dll and the
# PowerShell scripts are then Authenticode-signed (SHA-256) with osslsigncode
# before they are packed, the Setup program last, and each signature verified
# against KAVRO_SIGN_CA_FILE (default: the system's certificate bundle).
# Payload programs that already carry a signature (the vendor's) keep it.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=release
build_dir=
out_dir=
timestamp_url=${KAVRO_SIGN_TIMESTAMP_URL:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --out) out_dir=$2; shift 2 ;;
    --timestamp-url) timestamp_url=$2; shift 2 ;;
    -*) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    *) preset=$1; shift ;;
  esac
done

if [ -z "$build_dir" ]; then
  bash tools/bootstrap.sh
  build_dir=build/$preset
  cmake --preset "$preset" >/dev/null
  # The distribution folder only: the release configuration builds no tests,
  # and the Setup program is built below from the signed copy.
  cmake --build "$build_dir" --target dist
fi
dist=$build_dir/dist
[ -f "$dist/kavro_tunnel.exe" ] || { echo "package.sh: no distribution folder in $build_dir" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "package.sh: no project version in $build_dir/CMakeCache.txt" >&2; exit 1; }
grep -q '^KAVRO_PAYLOAD_BIN_DIR:PATH=.' "$build_dir/CMakeCache.txt" ||
  echo "package.sh: note: this build's payload programs are the development stand-ins (KAVRO_PAYLOAD_BIN_DIR is not set)" >&2
out_dir=${out_dir:-$build_dir}
mkdir -p "$out_dir"
name=Kavro-Tunnel-Setup-$version.zip

signing=
if [ -n "${KAVRO_SIGN_CERT:-}" ] || [ -n "${KAVRO_SIGN_KEY:-}" ]; then
  [ -f "${KAVRO_SIGN_CERT:-}" ] && [ -f "${KAVRO_SIGN_KEY:-}" ] ||
    { echo "package.sh: KAVRO_SIGN_CERT and KAVRO_SIGN_KEY must both name files" >&2; exit 1; }
  command -v osslsigncode >/dev/null || { echo "package.sh: osslsigncode is missing (run tools/bootstrap.sh)" >&2; exit 1; }
  signing=1
fi
ca_file=${KAVRO_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The build's own folder stays as it is; only the copy is stripped and signed.
cp -a "$dist/." "$stage/"

payload=data/bundle/assets/payload
strip_tool=$(command -v x86_64-w64-mingw32-strip) ||
  { echo "package.sh: x86_64-w64-mingw32-strip is missing (run tools/bootstrap.sh)" >&2; exit 1; }

sign() {
  local file=$1 signed=$1.signed
  local args=(sign -certs "$KAVRO_SIGN_CERT" -key "$KAVRO_SIGN_KEY" -h sha256
              -n "Kavro Tunnel Gateway Setup" -in "$file" -out "$signed")
  [ -n "${KAVRO_SIGN_KEY_PASSWORD_FILE:-}" ] && args+=(-readpass "$KAVRO_SIGN_KEY_PASSWORD_FILE")
  [ -n "$timestamp_url" ] && args+=(-ts "$timestamp_url")
  osslsigncode "${args[@]}" >/dev/null
  mv "$signed" "$file"
  local check=(verify -in "$file" -CAfile "$ca_file")
  [ -n "$timestamp_url" ] && check+=(-TSA-CAfile "$ca_file")
  if ! osslsigncode "${check[@]}" >"$stage.verify" 2>&1; then
    cat "$stage.verify" >&2
    rm -f "$stage.verify"
    echo "package.sh: the signature of $file does not verify" >&2
    exit 1
  fi
  rm -f "$stage.verify"
}

while IFS= read -r -d '' file; do
  relative=${file#"$stage"/}
  if [[ $relative == "$payload"/* ]]; then
    # The payload programs are the vendor's in a release: neither stripped
    # nor signed again when they are signed already.
    if [ -n "$signing" ] && ! osslsigncode extract-signature -in "$file" -out "$stage.sig" >/dev/null 2>&1; then
      sign "$file"
    fi
    rm -f "$stage.sig"
    continue
  fi
  # Symbols out; the debug information stays in the build folder's copy.
  "$strip_tool" --strip-unneeded "$file"
  [ -n "$signing" ] && sign "$file"
done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

# The install scripts carry a signature too, so that they run where a policy
# allows signed scripts only.
if [ -n "$signing" ]; then
  while IFS= read -r -d '' file; do sign "$file"; done < <(find "$stage" -type f -iname '*.ps1' -print0)
fi

# Entries in a fixed order and without extra file attributes, so that the
# same files give the same listing.
rm -f "$out_dir/$name"
archive=$(cd "$out_dir" && pwd)/$name
(cd "$stage" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -9 "$archive" -@)
(cd "$out_dir" && sha256sum "$name" >"$name.sha256")
echo "$archive ($(stat -c %s "$archive") bytes)${signing:+, signed}"

# The Setup program, built on its own around the stripped and signed copy,
# then stripped and signed itself.
setup_name=Kavro-Tunnel-Setup-$version.exe
setup_build=$(mktemp -d)
trap 'rm -rf "$stage" "$setup_build"' EXIT
cmake -S setup -B "$setup_build" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKAVRO_WARNINGS_AS_ERRORS=ON -DKAVRO_SETUP_CONTENT="$stage" -DKAVRO_SETUP_VERSION="$version" >/dev/null
cmake --build "$setup_build" >/dev/null
setup_file=$(cd "$out_dir" && pwd)/$setup_name
cp "$setup_build/$setup_name" "$setup_file"
"$strip_tool" --strip-unneeded "$setup_file"
[ -n "$signing" ] && sign "$setup_file"
(cd "$out_dir" && sha256sum "$setup_name" >"$setup_name.sha256")
echo "$setup_file ($(stat -c %s "$setup_file") bytes)${signing:+, signed}"
