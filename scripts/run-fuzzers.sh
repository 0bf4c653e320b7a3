#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time over its seed corpus.
set -uo pipefail
dir=${1:?build folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${PELAGON_FUZZ_SECONDS:-20}
status=0
shopt -s nullglob
for f in "$dir"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  cp -r "$here/fuzz/corpus/${name#fuzz_}/." "$corpus/" 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=0 "$corpus" > "$corpus.log" 2>&1; then
    echo "fuzz target $name failed:"; tail -n 60 "$corpus.log"; status=1
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
