#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the style in .clang-format;
# `clang-format -i FILE` puts a listed file right.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "Not in the project's style: $file" >&2
    status=1
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ $status -eq 0 ]; then echo "Format check: every C++ file is in the project's style."; fi
exit $status
