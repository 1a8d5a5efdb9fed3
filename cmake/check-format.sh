#!/bin/sh
# check-format.sh [FILE...]: reports the C++ sources that differ from the
# tree's .clang-format. Without arguments it checks the files a change
# touches: those modified in the work tree or in the last commit, or every
# tracked source when that cannot be told (no git, or a first commit).
cd "$(dirname "$0")/.." || exit 2
if [ $# -gt 0 ]; then
  files="$*"
elif git rev-parse --verify -q HEAD~1 >/dev/null 2>&1; then
  files=$( (git diff --name-only HEAD~1; git diff --name-only; git ls-files --others --exclude-standard) | sort -u)
else
  files=$(git ls-files 2>/dev/null)
fi
bad=""
for f in $files; do
  case "$f" in
    *.cpp|*.h) ;;
    *) continue ;;
  esac
  [ -f "$f" ] || continue
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
  echo "check-format: not formatted by .clang-format (run clang-format -i on them):$bad" >&2
  exit 1
fi
exit 0
