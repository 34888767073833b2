#!/usr/bin/env bash
# QCoro's return_value moves out of any non-const lvalue it is given, so
# "co_return _member;" or "co_return *pointer;" empties what it returns while
# its owner still counts on it. Lists every such line in the given folders;
# fails when there is one. Write an explicit copy instead: co_return Json(*_cache);
set -euo pipefail
found=$(grep -rnE --include='*.cpp' --include='*.h' 'co_return[[:space:]]+(\*|_[A-Za-z]|this->)' "$@" || true)
if [[ -n $found ]]; then
  echo "co_return of a member or a dereference (return a copy):"
  echo "$found"
  exit 1
fi
echo "every co_return hands back a local, a temporary or a copy"
