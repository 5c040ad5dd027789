#!/usr/bin/env bash
# Makes the release archive dist/pelvane-<version>-windows.zip from the
# commit checked out: i686/Pelvane.exe (the one to install),
# x86_64/Pelvane.exe, LICENSE, README.txt (the users' guide) and SHA256SUMS.
#
# The commit is built twice, from two copies in folders of different names
# and lengths, and both programs of each build must come out the same, byte
# for byte: a time stamp or a build machine's folder inside either would
# show there. The archive itself has fixed times (the commit's) and a fixed
# order, so it too is the same whenever it is made from the same commit.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

version="$(sed -n 's/^project(Pelvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$version" ]; then
  echo "package: CMakeLists.txt gives no project version" >&2
  exit 1
fi
commit="$(git rev-parse HEAD)"
if ! git diff --quiet HEAD --; then
  echo "package: note: uncommitted changes are not in the archive (it is made from $commit)"
fi
JOBS=$(nproc)
work="$PWD/build/package"
rm -rf "$work"
mkdir -p "$work" dist

build_copy() {  # build_copy <folder>: the commit's files there, both programs built
  local folder="$1"
  mkdir -p "$folder/src"
  git archive --format=tar "$commit" | tar -x -C "$folder/src"
  for arch in i686 x86_64; do
    echo "== package: building $arch in $folder"
    cmake -S "$folder/src" -B "$folder/build/$arch" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$folder/src/cmake/mingw-$arch.cmake" \
          -DPELVANE_NO_STANDINS=ON >/dev/null
    cmake --build "$folder/build/$arch" -j "$JOBS" --target Pelvane >/dev/null
  done
}

build_copy "$work/a"
build_copy "$work/second-build-folder"

for arch in i686 x86_64; do
  if ! cmp "$work/a/build/$arch/Pelvane.exe" "$work/second-build-folder/build/$arch/Pelvane.exe"; then
    echo "package: FAIL: the two $arch builds of $commit differ" >&2
    exit 1
  fi
done
echo "== package: both builds of each program are the same, byte for byte"

python3 tests/wine/harness/program_check.py --build-dir "$work/a/build"

archive="dist/pelvane-$version-windows.zip"
make_zip() {  # make_zip <build folder> <archive>
  python3 - "$1" "$2" "$work/a/src" "$version" "$(git log -1 --format=%ct "$commit")" <<'EOF'
import hashlib
import sys
import time
import zipfile
from pathlib import Path

build, archive, source, version, epoch = sys.argv[1:]
source = Path(source)
guide = (source / "docs/users-guide.txt").read_text().replace("@VERSION@", version)
files = [
    ("i686/Pelvane.exe", (Path(build) / "i686/Pelvane.exe").read_bytes()),
    ("x86_64/Pelvane.exe", (Path(build) / "x86_64/Pelvane.exe").read_bytes()),
    ("LICENSE", (source / "LICENSE").read_bytes()),
    # Notepad before Windows 10 shows a text without CRs as one line.
    ("README.txt", guide.replace("\n", "\r\n").encode("ascii")),
]
sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
files.append(("SHA256SUMS", sums.encode("ascii")))

# The zip format keeps no time before 1980.
stamp = time.gmtime(max(int(epoch), 315532800))[:6]
with zipfile.ZipFile(archive, "w") as out:
    for name, data in files:
        entry = zipfile.ZipInfo(name, stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 3  # whatever system makes it
        entry.external_attr = 0o100644 << 16
        out.writestr(entry, data, compresslevel=9)
EOF
}

make_zip "$work/a/build" "$archive"
make_zip "$work/second-build-folder/build" "$work/again.zip"
if ! cmp "$archive" "$work/again.zip"; then
  echo "package: FAIL: the archive came out different the second time" >&2
  exit 1
fi
(cd dist && sha256sum "$(basename "$archive")" > "$(basename "$archive").sha256")
echo "== package: $archive ($(stat -c %s "$archive") bytes), commit $commit"
(cd dist && cat "$(basename "$archive").sha256")
