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
         texlive-latex-base zlib1g-dev libz-mingw-w64-dev; do
  have_pkg "$p" || need+=("$p")
done
# npm fetches the real viewers (scripts/get-viewer.sh); a machine image may
# bring its own Node.js, a bare Debian does not.
command -v npm >/dev/null || need+=(npm)

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# Where the kernel runs no 32-bit programs ("Exec format error", its 32-bit
# emulation turned off), the tests run Wine's 32-bit parts through
# qemu-i386 of qemu-user 10 or later (bookworm's 7.2 hangs after a few
# runs), registered only inside the tests' own namespace
# (tests/wine/harness/namespace.py): installed without qemu-user-binfmt,
# which would register it for the whole machine. Where the machine's own
# suite has no such version, its backports suite is added, made from the
# machine's own entry for that suite.
qemu_major() {
  local q
  q="$(command -v qemu-i386-static || command -v qemu-i386 || true)"
  [ -n "$q" ] || { echo 0; return; }
  "$q" --version | sed -n '1s/.*version \([0-9]*\)\..*/\1/p'
}
candidate_major() {  # candidate_major [apt-cache options]: qemu-user's major version, 0 if none
  local v
  v="$(apt-cache "$@" policy qemu-user 2>/dev/null | awk '/Candidate:/ {print $2}')"
  v="${v#*:}"
  v="${v%%.*}"
  case "$v" in ''|*[!0-9]*) echo 0 ;; *) echo "$v" ;; esac
}
add_backports() {  # writes an entry for <codename>-backports from the machine's own <codename> entry
  local codename="$1" made=""
  if grep -rqs -- "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: the paragraph whose Suites holds the codename itself.
    made="$(awk -v c="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        ours = 0
        for (i = 1; i <= NF; i++) if ($i ~ "^Suites:" && (" " $i " ") ~ (" " c " ")) ours = 1
        if (!ours) next
        for (i = 1; i <= NF; i++) {
          if ($i ~ "^Suites:") print "Suites: " c "-backports"
          else if ($i !~ "^#") print $i
        }
        exit
      }' "$f")"
    [ -n "$made" ] && break
  done
  if [ -n "$made" ]; then
    echo "$made" | $SUDO tee "/etc/apt/sources.list.d/pelvane-$codename-backports.sources" >/dev/null
  else
    made="$(grep -hE "^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+$codename[[:space:]]" \
              /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1 |
            sed -E "s/[[:space:]]$codename[[:space:]]/ $codename-backports /")"
    [ -n "$made" ] || return 1
    echo "$made" | $SUDO tee "/etc/apt/sources.list.d/pelvane-$codename-backports.list" >/dev/null
  fi
  echo "setup: added the suite $codename-backports, made from this machine's $codename entry"
}
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  :  # 32-bit programs run here natively
elif [ "$(uname -s)" = Linux ] && [ "$(qemu_major)" -lt 10 ]; then
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  echo "setup: the kernel runs no 32-bit programs; installing qemu-user 10 for the i686 tests"
  target=()
  if [ "$(candidate_major)" -lt 10 ] && [ -n "$codename" ]; then
    if add_backports "$codename"; then
      $SUDO apt-get update -q
      target=(-t "$codename-backports")
    fi
  fi
  if [ "$(candidate_major "${target[@]}")" -ge 10 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
      "${target[@]}" qemu-user
    echo "setup: installed $(qemu-i386 --version | head -n 1), with no binfmt registration"
  else
    echo "setup: no qemu-user 10 in this machine's apt sources; the i686 tests will be skipped"
  fi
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
