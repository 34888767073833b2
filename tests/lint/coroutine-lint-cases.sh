#!/usr/bin/env bash
# The coroutine lints on one small file per case: each must be flagged or
# pass as its row says. Rows: expectation | lint | code ("\n" breaks a line).
set -euo pipefail
lint=$(dirname "$0")/coroutine-lint.pl
work=$(mktemp -d "${TMPDIR:-/tmp}/coroutine-lint.XXXXXX")
trap 'rm -rf "$work"' EXIT

cases=$(cat <<'TABLE'
flag | results | co_return _cache;
flag | results | co_return *_cache;
flag | results | co_return this->cache;
flag | results | co_return *this;
flag | results | co_return member_;
flag | results | co_return m_x;
flag | results | co_return (*p);
flag | results | co_return (*p).field;
flag | results | co_return *it;
flag | results | co_return p->f;
flag | results | co_return it->second;
flag | results | co_return list[0];
flag | results | co_return rows[i].name;
flag | results | co_return\n        _cache;
flag | results | co_return (\n    member_);
flag | results | co_return ready ? _cache : fallback;
flag | results | if (done) co_return _x; else co_return {};
pass | results | co_return Json(*_cache);
pass | results | co_return QString(member_);
pass | results | co_return std::move(_x);
pass | results | co_return local;
pass | results | co_return local.field;
pass | results | co_return _x.size();
pass | results | co_return p->f();
pass | results | co_return it->second.value();
pass | results | co_return *a + 1;
pass | results | co_return _a + _b;
pass | results | co_return !_flag;
pass | results | co_return {};
pass | results | co_return;
pass | results | co_return co_await fetch(_x);
pass | results | co_return QStringLiteral("_x");
pass | results | co_return x; // co_return _x;
pass | results | /* co_return *p; */ co_return 0;
pass | results | co_return ready ? a : b;
flag | temporaries | co_await f(Agg{T{}});
flag | temporaries | co_await f({1, T{}});
flag | temporaries | co_await runSave(self, SavedChange{_mode, _serial});
flag | temporaries | const bool ok = co_await switchTo(\n    ApnSwitchTarget{ApnSource::custom, id});
flag | temporaries | co_await f(QStringList{QStringLiteral("a")});
flag | temporaries | co_await f(std::vector<int>{1, 2});
flag | temporaries | co_await f([this] { return 1; });
flag | temporaries | co_await f([=]() mutable { return x; });
flag | temporaries | co_await f([&x](int y) { return x + y; });
flag | temporaries | if (!co_await f(x, Agg{1})) co_return;
pass | temporaries | SavedChange job{_mode, _serial};\nco_await runSave(self, std::move(job));
pass | temporaries | co_await f(std::move(agg));
pass | temporaries | co_await sleepUnlessStopped(delay, {});
pass | temporaries | co_await f([] { return 1; });
pass | temporaries | co_await f([](int y) { return y; });
pass | temporaries | co_await f(list[0], map[key]);
pass | temporaries | co_await f(QString("{a, b}"));
pass | temporaries | co_await f(x); Agg a{1, T{}};
pass | temporaries | co_await f(x); // co_await f(Agg{T{}});
pass | temporaries | auto t = [this] { return 1; };\nco_await f(t);
pass | temporaries | if (co_await f(x)) { use(Agg{1}); }
pass | temporaries | co_await f(Agg{T{}}); // coroutine-lint: on purpose
flag | temporaries | co_await f(Agg{T{}}); // coroutine-lint: not this one
pass | results | co_return _cache; // coroutine-lint: on purpose
TABLE
)

failures=0 n=0
while IFS='|' read -r expect mode code; do
  expect=${expect// /} mode=${mode// /} code=${code# }
  [[ -n $expect ]] || continue
  n=$((n + 1))
  file=$work/case-$n.cpp
  printf 'QCoro::Task<int> Page::run() {\n    %b\n}\n' "$code" >"$file"
  rc=0
  perl "$lint" "$mode" "$file" >"$work/out" 2>&1 || rc=$?
  case $rc in 0) got=pass ;; 1) got=flag ;; *) got="an error ($rc)" ;; esac
  if [[ $got != "$expect" ]]; then
    failures=$((failures + 1))
    echo "case $n ($mode): expected $expect, got $got: $code"
    sed 's/^/    /' "$work/out"
  fi
done <<<"$cases"
if ((failures)); then
  echo "$failures of $n cases went wrong"
  exit 1
fi
echo "all $n cases flagged or passed as expected"
