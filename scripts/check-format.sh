#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it with the
# repository's .clang-format, and shows the differences.
# CLANG_FORMAT chooses the program (the Debian 12 one, clang-format 14, by default).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

# The files git knows, and new ones it does not ignore; without git, the tree outside the
# build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.cc' '*.hpp' | sort -u)
else
  mapfile -t files < <(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print | sort)
fi

# One run over all files names the ones that differ; only those are formatted again to
# show how.
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done  # skips deleted ones
if ! report=$("$clang_format" --style=file --dry-run "${existing[@]}" 2>&1); then
  printf '%s\n' "$report" >&2
  echo "clang-format could not check the files." >&2
  exit 2
fi
mapfile -t bad < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' |
  sort -u)

if ((${#bad[@]})); then
  for f in "${bad[@]}"; do
    "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true
  done
  echo "Not formatted (${#bad[@]} of ${#existing[@]} files): ${bad[*]}" >&2
  echo "Fix with: $clang_format -i ${bad[*]}" >&2
  exit 1
fi
echo "Format: all ${#existing[@]} C++ files as $("$clang_format" --version | sed 's/^.*version /clang-format /') formats them."
