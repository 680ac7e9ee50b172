#!/usr/bin/env bash
# Installs, with apt only, everything needed to build the Windows program on
# Debian and to run it and its tests under Wine. Does nothing when all of it is
# already there.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix   # the cross compiler, with std::thread (posix threads)
  binutils-mingw-w64-x86-64    # windres, objdump for the target
  cmake ninja-build
  wine wine64                  # runs the program and its tests
  xvfb xauth x11-utils xdotool # a display for Direct2D, and a hand to drive the window
  imagemagick icoutils         # artwork: PNG generation and the .ico file
  googletest                   # GoogleTest sources, built with the cross compiler
  fonts-dejavu-core fonts-liberation  # fallback faces for text under Wine
  # What Wine's Direct2D and window code need from X and Mesa (recommends of
  # wine that --no-install-recommends would otherwise leave out).
  libgl1-mesa-dri libosmesa6 libxrender1 libxrandr2 libxcursor1 libxi6
  libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1 libfreetype6 libfontconfig1
  python3
  nodejs g++ make              # the PowerShell grammar check of the install scripts (its parser is built natively)
  zip unzip openssl osslsigncode  # the release archive and its optional code signing (tools/package.sh)
  gcab                         # the cabinet that the one-file Setup program carries
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm comes with some Node.js distributions and is a package of its own in
# Debian's; the grammar's native part is built against Node.js's headers,
# which Debian keeps in libnode-dev.
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ -e /usr/include/node/common.gypi ] || dpkg-query -W -f='${Status}' libnode-dev 2>/dev/null | grep -q 'install ok installed' ||
  missing+=(libnode-dev)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
