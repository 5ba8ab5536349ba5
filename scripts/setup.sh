#!/usr/bin/env bash
# Installs what building and testing Dexar needs on a Debian machine, when
# it is missing.  Run as root (or with sudo available).
set -euo pipefail
# clang and its sanitizer and fuzzer runtimes build the fuzz targets;
# fusefat and dosfstools make the FAT file system of a hostile run, strace
# holds the creation of a member's file in another; locales
# holds the locale sources from which the CLI tests make the locales of their
# national-name rows (with localedef, into a directory of their own).
# libbz2, liblzma and libzstd decode the methods of those names, libcrypto
# (libssl-dev) AES; 7zip, libarchive-tools (bsdtar), zstd and xz-utils write
# the test fixtures of those methods as the archivers of today write them,
# and read the corpus as its writers' own readers.
packages=(cmake g++ make python3 libgtest-dev zlib1g-dev clang libclang-rt-14-dev man-db fusefat dosfstools strace locales
          libbz2-dev liblzma-dev libzstd-dev libssl-dev 7zip libarchive-tools zstd xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
