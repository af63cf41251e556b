#!/usr/bin/env bash
# The include check must refuse each kind of upward include planted in a copy
# of the tree, and pass the tree as it is.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
check="$here/include_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash "$check" "$root" >/dev/null || { echo "the tree itself fails the check"; exit 1; }

plant() {  # plant <file> <include>: the check must fail on a copy with it
  rm -rf "$work/tree"; mkdir -p "$work/tree"
  cp -r "$root/engine" "$root/platform" "$root/app" "$work/tree/"
  mkdir -p "$(dirname "$work/tree/$1")"
  case "$2" in
    \<*) printf '#include %s\n' "$2" >> "$work/tree/$1" ;;
    *) printf '#include "%s"\n' "$2" >> "$work/tree/$1" ;;
  esac
  if bash "$check" "$work/tree" >/dev/null; then
    echo "not refused: $1 including $2"; return 1
  fi
}

failures=0
plant engine/storage/os/os_files.cpp engine/storage/file/base_file.h || failures=1
plant engine/storage/support/planted.h engine/storage/testing/os_test_support.h || failures=1
plant engine/storage/values/planted.cpp engine/storage/session/data_engine.h || failures=1
plant engine/storage/planted.cpp engine/storage/os/os_files.h || failures=1
plant platform/rtl/planted.cpp engine/storage/os/os_files.h || failures=1
plant engine/storage/os/planted.cpp engine/expr/exp_token.h || failures=1
plant platform/dataset/planted.h engine/storage/os/os_files.h || failures=1
plant engine/cursor/planted.cpp '<QString>' || failures=1
# The cursor's rooms: a room including a later one, a file outside the
# rooms, and production code including the test helpers.
plant engine/cursor/storage/cursor_pages.cpp engine/cursor/core/data_cursor.h || failures=1
plant engine/cursor/blobs/planted.h engine/cursor/order/planted.h || failures=1
plant engine/cursor/core/data_cursor.cpp engine/cursor/write/cursor_record_blobs.h || failures=1
plant engine/cursor/write/planted.cpp engine/cursor/remote/cursor_remote_codec.h || failures=1
plant engine/cursor/planted.cpp engine/cursor/core/data_cursor.h || failures=1
plant engine/cursor/order/planted.cpp engine/cursor/testing/cursor_test_support.h || failures=1
plant engine/storage/blob/planted.cpp engine/storage/btree/index_file.h || failures=1
plant engine/storage/tablefile/planted.cpp engine/storage/blob/blob_file.h || failures=1
plant engine/expr/values/planted.cpp engine/expr/tree/exp_tree.h || failures=1
plant engine/expr/front/planted.h engine/expr/eval/exp_evaluator.h || failures=1
plant engine/expr/eval/planted.cpp engine/expr/testing/exp_test_values.h || failures=1
plant engine/cursor/planted.h engine/storage/testing/os_test_support.h || failures=1
plant platform/ui/planted.cpp platform/ui/testing/qt_test_application.h || failures=1
plant platform/report/planted.cpp '<QPainter>' || failures=1
plant platform/report/xlsx/planted.h '<QString>' || failures=1
# The cursor's private headers, outside engine/cursor.
plant engine/sql/planted.cpp engine/cursor/core/cursor_state.h || failures=1
plant engine/components/planted_test.cpp engine/cursor/core/cursor_state.h || failures=1
plant engine/sql/statement/planted.h engine/cursor/core/cursor_steps.h || failures=1
((failures)) && exit 1
echo "include check: every planted upward include refused"
