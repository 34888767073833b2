#!/usr/bin/env bash
# QCoro's return_value moves out of any non-const lvalue it is given, so
# "co_return _member;", "co_return *pointer;" or "co_return it->second;"
# empties what it returns while its owner still counts on it. Lists every such
# co_return in the given folders; fails when there is one. Write an explicit
# copy instead: co_return Json(*_cache);
set -euo pipefail
exec perl "$(dirname "$0")/coroutine-lint.pl" results "$@"
