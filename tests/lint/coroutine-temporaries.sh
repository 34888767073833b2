#!/usr/bin/env bash
# A brace-initialised record or a capturing lambda made inside a co_await
# expression is a temporary that some compilers destroy twice once the
# coroutine resumes (g++ 12 does). Lists every such co_await in the given
# folders; fails when there is one. Name the value first and move it in.
set -euo pipefail
exec perl "$(dirname "$0")/coroutine-lint.pl" temporaries "$@"
