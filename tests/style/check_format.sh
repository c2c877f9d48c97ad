#!/usr/bin/env bash
# Checks every C and C++ source of the tree against .clang-format: lists the files that differ
# and fails when there is one. The files are those git tracks (or, outside a checkout, every
# source below the top), without the deliberately odd fixtures of the layering test.
set -euo pipefail
top=$1
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | grep -v '^tests/layers/fixture/')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | grep -v '^tests/layers/fixture/')
fi
# One clang-format per batch of files, batches side by side; each finding names its file (a
# batch with findings fails, which is what is being counted, not an error of the check).
findings=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u || true)
bad=0
for f in $findings; do
  echo "not formatted: $f"
  bad=$((bad + 1))
done
if [ "$bad" -ne 0 ]; then
  echo "$bad of ${#files[@]} files differ from .clang-format (run clang-format -i on them)"
  exit 1
fi
echo "all ${#files[@]} sources follow .clang-format"
