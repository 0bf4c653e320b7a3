#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the style in .clang-format;
# `clang-format -i FILE` puts a listed file right.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# One clang-format per batch of files, on every core: a process per file in
# sequence took minutes of the test command on a busy machine. clang-format
# names each file that is off in its own diagnostics, so a failing batch is
# checked again file by file only to list the culprits.
check_batch() {
  clang-format --dry-run -Werror "$@" >/dev/null 2>&1 && return 0
  for file in "$@"; do
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || echo "Not in the project's style: $file" >&2
  done
  return 1
}
export -f check_batch
if git ls-files -z -- '*.cpp' '*.h' | xargs -0 -n 40 -P "$(nproc 2>/dev/null || echo 2)" bash -c 'check_batch "$@"' _; then
  echo "Format check: every C++ file is in the project's style."
else
  exit 1
fi
