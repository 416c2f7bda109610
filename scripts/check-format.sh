#!/usr/bin/env bash
# Checks that every C and C++ source of the project is formatted as
# .clang-format says: lists each file that is not, with the change clang-format
# would make, and fails. With --fix, formats those files in place instead.
# Uses Debian's clang-format (installed by scripts/install-deps.sh); another
# major version may place a few lines differently. CLANG_FORMAT overrides it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found (run scripts/install-deps.sh)" >&2
  exit 2
fi

# The project's own tracked sources; downloaded third-party files are not ours.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp' ':!:third_party/**')
else
  mapfile -t files < <(find . -path ./third_party -prune -o -path './build*' -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 32 "$CLANG_FORMAT" -i --style=file
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

bad=0
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad=$((bad + 1))
    echo "== $f"
    "$CLANG_FORMAT" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - | sed -n '3,40p' || true
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files are not formatted ($("$CLANG_FORMAT" --version));" \
    "run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
