#!/usr/bin/env bash
# Fetches the third-party sources the Windows build compiles itself (Debian
# has no mingw build of them) from Debian's source packages, by name, and
# checks each upstream tarball against its pinned SHA-256. Usage: DEST.
# The archives stay in DEST/archives, so a rebuild fetches nothing; the trees
# are unpacked below DEST/src. Apt runs with a private configuration (its own
# source list, lists and cache under DEST/apt): the system's sources are not
# touched and no root is needed.
set -euo pipefail
dest=$(realpath -m "$1")
mkdir -p "$dest/archives" "$dest/src"

# package  upstream tarball  sha256
pins=(
    "pcre2   pcre2_10.42.orig.tar.gz         c33b418e3b936ee3153de2c61cc638e7e4fe3156022a5c77d0711bcbb9d64f1f"
    "zlib    zlib_1.2.13.dfsg.orig.tar.bz2   71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1"
    "sqlite3 sqlite3_3.40.1.orig.tar.xz      aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655"
)

hash_matches() { [[ -f "$1" ]] && echo "$2  $1" | sha256sum --check --status; }

missing=()
for pin in "${pins[@]}"; do
    read -r package tarball sha <<<"$pin"
    hash_matches "$dest/archives/$tarball" "$sha" || missing+=("$package")
done

if ((${#missing[@]})); then
    apt_dir="$dest/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/fetch"
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
    options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o APT::Sandbox::User=root -o Debug::NoLocking=1)
    apt-get "${options[@]}" -qq update
    (cd "$apt_dir/fetch" && apt-get "${options[@]}" -qq source --download-only "${missing[@]}")
    for pin in "${pins[@]}"; do
        read -r package tarball sha <<<"$pin"
        [[ -f "$apt_dir/fetch/$tarball" ]] && mv -f "$apt_dir/fetch/$tarball" "$dest/archives/"
    done
    rm -rf "$apt_dir/fetch"
fi

for pin in "${pins[@]}"; do
    read -r package tarball sha <<<"$pin"
    if ! hash_matches "$dest/archives/$tarball" "$sha"; then
        echo "fetch-windows-sources: $tarball is missing or does not match its SHA-256" >&2
        rm -f "$dest/archives/$tarball"
        exit 1
    fi
    stamp="$dest/src/$package.unpacked"
    if [[ ! -f "$stamp" ]]; then
        rm -rf "${dest:?}/src/$package"
        mkdir -p "$dest/src/$package"
        tar -xf "$dest/archives/$tarball" -C "$dest/src/$package" --strip-components=1
        touch "$stamp"
    fi
done

# SQLite's source tree makes its single-file form with tclsh.
amalgamation="$dest/src/sqlite3-amalgamation"
if [[ ! -f "$amalgamation/sqlite3.c" ]]; then
    rm -rf "$dest/src/sqlite3-build"
    mkdir -p "$dest/src/sqlite3-build" "$amalgamation"
    (cd "$dest/src/sqlite3-build" && ../sqlite3/configure -q >/dev/null &&
        make -s sqlite3.c >/dev/null)
    cp "$dest/src/sqlite3-build/sqlite3.c" "$dest/src/sqlite3-build/sqlite3.h" "$amalgamation/"
    rm -rf "$dest/src/sqlite3-build"
fi
