#!/usr/bin/env bash
# Builds one libFuzzer target with clang and AddressSanitizer and runs it for a bounded time
# on its seed corpus. Usage: run-fuzz.sh NAME SOURCE_DIR WORK_DIR SECONDS
set -euo pipefail
name=$1 src=$2 work=$3 seconds=$4
mkdir -p "$work/corpus-$name"
sources=("$src/native/FileServices.cpp" "$src/native/OutputFile.cpp" "$src/native/MemoryFile.cpp")
case $name in
  gif) sources+=("$src/native/ImageBuffer.cpp" "$src/native/GifImage.cpp"); seeds=$src/tests/native/fuzz/seeds/gif ;;
  wave) sources+=("$src/native/WaveSound.cpp"); seeds=$src/tests/native/fuzz/seeds/wav ;;
  *) echo "unknown fuzz target $name" >&2; exit 2 ;;
esac
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$src/tests/native/fuzz/${name}_fuzz.cpp" "${sources[@]}" -o "$work/${name}_fuzz"
cd "$work"
"./${name}_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
  "corpus-$name" "$seeds" 2>&1 | tail -n 25
