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
flag | results | co_return it->second.value();
flag | results | co_return _list.front();
flag | results | auto& rows = _rows;\n    co_return rows.back();
flag | results | co_return p->first();
flag | results | co_return _cache.value();
flag | results | co_return std::get<0>(_pair);
flag | results | co_return std::get<Json>(*p);
flag | results | co_return static_cast<Json&>(_cache);
flag | results | co_return static_cast<QList<int> &>(*p);
flag | results | auto& r = _map[key];\n    co_return r;
flag | results | auto&& r = source();\n    co_return r;
flag | results | Json &r = *p;\n    co_return r;
flag | results | for (auto& row : _rows) {\n        if (row.ok) co_return row;\n    }
flag | results | QCoro::Task<Json> Page::load(Json& into) {\n    co_return into;\n}
flag | results | QCoro::Task<Json> Page::load(int n, QList<Json> &rows) {\n    co_return rows.front();\n}
pass | results | co_return Json(*_cache);
pass | results | co_return QString(member_);
pass | results | co_return std::move(_x);
pass | results | co_return local;
pass | results | co_return local.field;
pass | results | co_return _x.size();
pass | results | co_return p->f();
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
pass | results | const auto& r = _map[key];\n    co_return r;
pass | results | auto r = _map[key];\n    co_return r;
pass | results | co_return local.value();
pass | results | co_return _map.value(key);
pass | results | co_return std::get<0>(make());
pass | results | co_return static_cast<int>(_x);
pass | results | co_return static_cast<const QList<int> &>(*p);
pass | results | co_return rows.back(); auto& rows = _rows;
pass | results | co_return static_cast<Json&&>(_x);
pass | results | bool ok = a && b;\n    co_return b;
pass | results | QCoro::Task<Json> Page::load(const Json& from) {\n    co_return from;\n}
pass | results | QCoro::Task<Json> Page::load(Json from) {\n    co_return from;\n}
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
flag | temporaries | co_await f(decltype(x){1, 2});
flag | temporaries | co_await f(decltype(make()){T{}});
flag | temporaries | struct Agg { int a; T t; };\n    co_await f(Agg(1, T{}));
flag | temporaries | struct Agg { int a = 0; QString b; };\n    co_await f(x, ns::Agg(1, s));
pass | temporaries | SavedChange job{_mode, _serial};\nco_await runSave(self, std::move(job));
pass | temporaries | co_await f(std::move(agg));
pass | temporaries | co_await sleepUnlessStopped(delay, {});
pass | temporaries | co_await f([] { return 1; });
pass | temporaries | co_await f([](int y) { return y; });
pass | temporaries | co_await f(list[0], map[key]);
pass | temporaries | co_await f(QString("{a, b}"));
pass | temporaries | co_await f(x); Agg a{1, T{}};
pass | temporaries | struct Agg { int a; };\n    co_await f(Agg());
pass | temporaries | struct Pair { Pair(int a, int b); int a; int b; };\n    co_await f(Pair(1, 2));
pass | temporaries | class Agg { public: int a; };\n    co_await f(Agg(1));
pass | temporaries | struct Agg { int a; };\n    co_await f(x.Agg(1), make(2));
pass | temporaries | co_await f(QString(x), decltype(x)(y));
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
  # A row that brings its own function (to show its parameters) is the file.
  if [[ $code == QCoro::Task* ]]; then
    printf '%b\n' "$code" >"$file"
  else
    printf 'QCoro::Task<int> Page::run() {\n    %b\n}\n' "$code" >"$file"
  fi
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
