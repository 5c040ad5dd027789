#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine. Safe to
# run again: it does nothing when everything is present.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake g++ googletest libgtest-dev mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
         wine wine64 wine32:i386 locales python3 clang libclang-rt-14-dev clang-format \
         texlive-latex-base; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# Wine decodes command lines with the Linux locale's character set: the
# Korean scenarios need a generated ko_KR.UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ko_KR.utf8$'; then
  echo "setup: generating ko_KR.UTF-8"
  $SUDO sed -i 's/^# *\(ko_KR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ko_KR.UTF-8 UTF-8' /etc/locale.gen || echo 'ko_KR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# The real viewer for the scenarios that prove the forward search lands on
# the right page. Without it (no network, a checksum refused) everything
# else still runs: those scenarios then fail and say why.
if ! bash "$(dirname "$0")/get-viewer.sh"; then
  echo "setup: the real SumatraPDF is not installed; the scenarios that drive it will fail"
fi
