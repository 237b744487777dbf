#!/usr/bin/env bash
# Checks that every C and C++ file in the source folders is formatted as
# .clang-format says (clang-format --dry-run -Werror), and lists the files
# that are not.  Fix them with: clang-format -i FILE...
# CLANG_FORMAT names the binary to use; otherwise clang-format-14 (the
# version the tree is formatted with), then plain clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

find_clang_format() {
  local candidate
  for candidate in "${CLANG_FORMAT:-}" clang-format-14 clang-format; do
    if [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  # Any other versioned binary on the PATH, newest first.
  candidate=$(compgen -c clang-format- | grep -E '^clang-format-[0-9]+$' | sort -t- -k3 -n -r | head -n 1 || true)
  if [ -n "$candidate" ]; then
    command -v "$candidate"
    return 0
  fi
  return 1
}

if ! clang_format=$(find_clang_format); then
  echo "clang-format not found (bash scripts/setup.sh installs clang-format-14)" >&2
  exit 1
fi
echo "== format check ($("$clang_format" --version | head -n 1)) =="

folders=()
for folder in src include tests bench fuzz examples; do
  if [ -d "$folder" ]; then folders+=("$folder"); fi
done
mapfile -d '' files < <(find "${folders[@]}" -path fuzz/corpus -prune -o -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
     -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no C or C++ files found" >&2
  exit 1
fi

# clang-format names each file that differs in messages "FILE:LINE:COL: error: ...".
report=$("$clang_format" --dry-run -Werror "${files[@]}" 2>&1 || true)
mapfile -t bad < <(printf '%s\n' "$report" | sed -n -E 's/^([^:]+):[0-9]+:[0-9]+: error: .*/\1/p' | sort -u)
if [ ${#bad[@]} -ne 0 ]; then
  printf '  %s\n' "${bad[@]}"
  echo "${#bad[@]} of ${#files[@]} files are not formatted; fix with: $(basename "$clang_format") -i FILE..." >&2
  exit 1
fi
if [ -n "$report" ]; then
  # clang-format failed for another reason (a bad .clang-format, an unreadable file).
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "all ${#files[@]} files formatted"
