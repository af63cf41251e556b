#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own.
#
# Libraries: each may include only the libraries listed after it below.
# Inside a library split into folders (engine/storage, engine/expr,
# engine/cursor) the
# folders are ordered; a folder may include only the folders before it (and
# itself). Folders joined by "|" stand side by side: neither includes the
# other. A testing/ folder, in any library, holds test-only helpers: any
# *_test.cpp and other test helpers may include it, production code may not.
# The engine and the plain C++ platform libraries never include Qt, nor does
# the report core (platform/report outside its qt/ folder). The cursor's data
# and steps (cursor_private below) are included only inside engine/cursor, so
# that changing them rebuilds the cursor and not its callers.
#
# Usage: include_layers.sh [root]   (default: the repository of this script)
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root" || exit 2

declare -A allowed=(
  [platform/rtl]=""
  [engine/storage]="platform/rtl"
  [engine/expr]="platform/rtl engine/storage"
  [engine/cursor]="platform/rtl engine/storage engine/expr"
  [engine/sql]="platform/rtl engine/storage engine/expr engine/cursor"
  [engine/remote]="platform/rtl engine/storage engine/expr"
  [platform/dataset]="platform/rtl"
  [platform/report]="platform/rtl"
  [engine/components]="platform/rtl engine/storage engine/expr engine/cursor engine/sql engine/remote platform/dataset"
  [platform/ui]="platform/rtl platform/dataset platform/report"
  [app]="platform/rtl platform/dataset platform/report platform/ui engine/components app"
)
# Longest prefixes first where one library folder lies inside another.
libraries=(engine/expr engine/storage engine/cursor engine/sql engine/remote
           engine/components platform/rtl platform/dataset platform/report platform/ui app)
# The folders of each layered library, from the bottom up.
declare -A layer_order=(
  [engine/storage]="os support errors codec values file session cache tablefile btree|blob table database"
  [engine/expr]="values tree front eval import"
  [engine/cursor]="fulltext storage blobs core filter order write remote maintenance transfer"
)
no_qt=(platform/rtl engine platform/dataset)
cursor_private=(engine/cursor/core/cursor_state.h engine/cursor/core/cursor_steps.h)

# Both set REPLY instead of printing, so no subshell is started per include.
library_of() {
  local path="$1" lib
  REPLY=""
  for lib in "${libraries[@]}"; do
    [[ "$path" == "$lib/"* ]] && { REPLY="$lib"; return; }
  done
}

# layer_rank <library> <folder>: the folder's place in the library's order.
layer_rank() {
  local folder="$2" i=0 group f
  REPLY=-1
  for group in ${layer_order[$1]}; do
    for f in ${group//|/ }; do
      [[ "$f" == "$folder" ]] && { REPLY="$i"; return; }
    done
    i=$((i + 1))
  done
}

failures=0
fail() { echo "include_layers: $1"; failures=$((failures + 1)); }

# One pass over every include of the libraries: "file<TAB>included path".
while IFS=$'\t' read -r file inc; do
  library_of "$file"; lib="$REPLY"
  [[ -z "$lib" ]] && continue
  library_of "$inc"; target="$REPLY"
  [[ -z "$target" ]] && continue
  is_test=0
  [[ "$file" == *_test.cpp || "$file" == */testing/* ]] && is_test=1
  if [[ "$inc" == */testing/* ]] && ((!is_test)); then
    fail "$file includes $inc: only tests include testing/"
    continue
  fi
  if [[ "$target" != "$lib" ]]; then
    ok=0
    for a in ${allowed[$lib]}; do [[ "$a" == "$target" ]] && ok=1; done
    ((ok)) || fail "$file includes $inc: $lib may not include $target"
    continue
  fi
  [[ -z "${layer_order[$lib]+set}" ]] && continue
  from="${file#"$lib"/}"; from="${from%%/*}"
  to="${inc#"$lib"/}"; to="${to%%/*}"
  [[ "$to" == testing || "$from" == testing ]] && continue
  layer_rank "$lib" "$from"; rf="$REPLY"; layer_rank "$lib" "$to"; rt="$REPLY"
  if ((rf < 0)); then fail "$file: $lib/$from is not a known layer"; continue; fi
  if ((rt < 0)); then fail "$file includes $inc: $lib/$to is not a known layer"; continue; fi
  ((rt < rf)) || [[ "$to" == "$from" ]] || fail "$file includes $inc: layer $from of $lib may not include $to"
done < <(find engine platform app -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
         xargs -0 -r grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
         sed -n 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1\t\2/p' | sort)

# The cursor's private headers, anywhere outside engine/cursor (tests and
# benchmarks too).
private_pattern="$(IFS='|'; echo "${cursor_private[*]}")"
while IFS=: read -r file inc; do
  fail "$file includes $inc: only engine/cursor includes the cursor's private headers"
done < <(find engine platform app bench tests -path engine/cursor -prune -o -type f \
              \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
         xargs -0 -r grep -H -o -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($private_pattern)\"" |
         sed 's/:.*"\(.*\)"$/:\1/' | sort)

# The engine and the plain C++ platform libraries never include Qt.
while IFS= read -r file; do
  fail "$file includes Qt: the engine and the plain C++ platform libraries stay free of Qt"
done < <(find "${no_qt[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null |
         xargs -0 -r grep -l -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' | sort)

# The report core lays out and renders without Qt; only its qt/ folder draws.
while IFS= read -r file; do
  fail "$file includes Qt: only platform/report/qt/ of the report engine uses Qt"
done < <(find platform/report -path platform/report/qt -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
              -print0 2>/dev/null |
         xargs -0 -r grep -l -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' | sort)

if ((failures)); then
  echo "include_layers: $failures upward include(s)"
  exit 1
fi
echo "include_layers: every include points down"
