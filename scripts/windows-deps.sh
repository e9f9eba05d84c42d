#!/usr/bin/env bash
# The libraries the Windows program links statically (zlib, brotli, zstd and SQLite), built from
# Debian's own source packages with the mingw-w64 cross compiler. The sources come through an apt
# configuration of this script's own, with a deb-src line for every deb line of the machine's
# package sources, so the machine's own package lists are never touched. What is built goes into a
# prefix named after the source versions and this script's digest: a later run with the same
# sources finds it and builds nothing. Prints the prefix; its lib/pkgconfig has a .pc per library.
set -euo pipefail
cd "$(dirname "$0")/.."

deps=$PWD/build-windows/deps
apt_dir=$deps/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/sources"

# One-line deb entries (sources.list, sources.list.d/*.list) and deb822 stanzas
# (sources.list.d/*.sources) both become one-line deb-src entries, with their signing key kept.
deb_src_lines() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src %s%s %s %s\n", (key != "" ? "[signed-by=" key "] " : ""), u[i], s[j], components
        }
        types = uris = suites = components = key = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        field = tolower($1); sub(/:$/, "", field)
        value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "components") components = value
        else if (field == "signed-by") key = value
        else if (field == "enabled") enabled = tolower(value)
      }
      END { flush() }
    ' "$file"
  done
}
deb_src_lines | sort -u >"$apt_dir/sources.list"
[ -s "$apt_dir/sources.list" ] || { echo "windows-deps: no deb entries in the package sources" >&2; exit 1; }

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
)
packages=(zlib brotli libzstd sqlite3)
# A source that has no source index (a vendor's binary-only archive) is no reason to stop: the
# download below fails if the packages themselves are missing.
apt-get "${apt_options[@]}" -qq update || echo "windows-deps: some source indexes could not be read" >&2

newest_first() {
  local -a versions=("$@")
  local i j swap
  for ((i = 0; i < ${#versions[@]}; i++)); do
    for ((j = i + 1; j < ${#versions[@]}; j++)); do
      if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
        swap=${versions[i]} versions[i]=${versions[j]} versions[j]=$swap
      fi
    done
  done
  printf '%s\n' "${versions[@]}"
}
# Stops the script unless <dsc> is the source package <name> at <version>, with every file it lists
# present and matching its SHA-256 sum: what is built must be what was asked for.
check_source() {
  local dsc=$1 name=$2 version=$3 sum size file
  [ -f "$dsc" ] || { echo "windows-deps: $name $version: $dsc was not fetched" >&2; exit 1; }
  local source_field version_field
  source_field=$(sed -n 's/^Source: //p' "$dsc")
  version_field=$(sed -n 's/^Version: //p' "$dsc")
  if [ "$source_field" != "$name" ] || [ "$version_field" != "$version" ]; then
    echo "windows-deps: asked for $name $version, fetched $source_field $version_field" >&2
    exit 1
  fi
  local listed=0
  while read -r sum size file; do
    listed=$((listed + 1))
    if ! echo "$sum  $(dirname "$dsc")/$file" | sha256sum --check --status; then
      echo "windows-deps: $name $version: $file is missing or not the file listed" >&2
      exit 1
    fi
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  [ "$listed" -gt 0 ] || { echo "windows-deps: $name $version: $dsc lists no files" >&2; exit 1; }
}

# The newest version of each source package that can be fetched: a mirror may list an update whose
# files it does not carry.
dscs=()
for package in "${packages[@]}"; do
  mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc --only-source "$package" |
    sed -n 's/^Version: //p' | sort -u)
  dsc=
  while read -r version; do
    [ -n "$version" ] || continue
    # --only-source: the name is the source package's, never a binary package's, whose source
    # (and whose pool of files) may be another.
    if (cd "$deps/sources" && apt-get "${apt_options[@]}" -qq source --download-only --only-source \
          "$package=$version" >/dev/null 2>&1); then
      dsc=$deps/sources/${package}_${version#*:}.dsc
      check_source "$dsc" "$package" "$version"
      break
    fi
    echo "windows-deps: $package $version could not be fetched" >&2
  done < <(newest_first "${versions[@]}")
  [ -n "$dsc" ] || { echo "windows-deps: no source of $package could be fetched" >&2; exit 1; }
  dscs+=("$dsc")
done
key=$( (basename -a "${dscs[@]}"; sha256sum <"$0") | sha256sum | cut -c1-16)
prefix=$deps/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

rm -rf "$prefix" "$deps/work"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$deps/work"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
cflags="-O2 -g"
jobs=$(nproc)

unpack() {  # <dsc> -> the unpacked tree's path
  local target=$deps/work/$(basename "$1" .dsc)
  dpkg-source --no-check -x "$1" "$target" >/dev/null
  echo "$target"
}
pc_file() {  # <name> <description> <version> <libs>
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: $3
Libs: -L\${libdir} $4
Cflags: -I\${includedir}
PC
}
version_of() { basename "$1" .dsc | sed -E 's/^[^_]*_([0-9]+:)?//; s/-[^-]*$//; s/[+~].*$//; s/\.dfsg.*$//'; }

# Compiles C files into a static archive of the prefix: <archive name> <cflags...> -- <files...>.
archive() {
  local name=$1 objects=$deps/work/objects-$1 file
  shift
  local -a flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$objects"
  for file in "$@"; do
    "$cc" $cflags "${flags[@]}" -c "$file" -o "$objects/$(basename "$file" .c).o"
  done
  "$ar" rcs "$prefix/lib/lib$name.a" "$objects"/*.o
}

# zlib: Debian's tree keeps none of the upstream makefiles for Windows; the library is the C files
# at its top.
src=$(unpack "${dscs[0]}")
archive z -- "$src"/*.c
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
pc_file zlib "zlib compression library" "$(version_of "${dscs[0]}")" -lz

# brotli: the decoder reads cached bodies; the encoder is for the tests, which code bodies of
# their own. Both read the common tables.
src=$(unpack "${dscs[1]}")
archive brotlicommon -I"$src/c/include" -- "$src"/c/common/*.c
cp -r "$src/c/include/brotli" "$prefix/include/"
brotli_version=$(version_of "${dscs[1]}")
pc_file libbrotlicommon "Brotli common dictionary library" "$brotli_version" -lbrotlicommon
for part in dec enc; do
  archive "brotli$part" -I"$src/c/include" -- "$src/c/$part"/*.c
  pc_file "libbrotli$part" "Brotli ${part}oder library" "$brotli_version" "-lbrotli$part"
  echo "Requires: libbrotlicommon >= $brotli_version" >>"$prefix/lib/pkgconfig/libbrotli$part.pc"
done

# zstd: the library's own makefile, the static archive only.
src=$(unpack "${dscs[2]}")
make -C "$src/lib" -j "$jobs" CC="$cc" AR="$ar" CFLAGS="$cflags" libzstd.a >/dev/null
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
cp "$src/lib/libzstd.a" "$prefix/lib/"
pc_file libzstd "fast lossless compression algorithm library" "$(version_of "${dscs[2]}")" -lzstd

# SQLite: the single-file amalgamation made from the source tree by its own tools (a native
# compiler and tclsh), then compiled for Windows on its own.
src=$(unpack "${dscs[3]}")
mkdir -p "$deps/work/sqlite-native"
(cd "$deps/work/sqlite-native" && "$src/configure" --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c >/dev/null)
archive sqlite3 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -- "$deps/work/sqlite-native/sqlite3.c"
cp "$deps/work/sqlite-native/sqlite3.h" "$prefix/include/"
pc_file sqlite3 "SQL database engine" "$(version_of "${dscs[3]}")" -lsqlite3

rm -rf "$deps/work"
touch "$prefix/.complete"
echo "$prefix"
