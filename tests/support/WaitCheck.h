#pragma once
// A wait whose time-out fails the running test at the wait's own line, also
// inside a helper that returns a value, where QVERIFY cannot stand:
//     CHECK_WAITED(QTest::qWaitFor([&] { return page(); }, 3000));
// It gives back the wait's result, so the helper can still return early.

#include <QTest>

namespace waitcheck {
inline bool failUnless(bool waited, const char* file, int line) {
    if (!waited) QTest::qFail("the wait timed out", file, line);
    return waited;
}
} // namespace waitcheck

#define CHECK_WAITED(wait) waitcheck::failUnless((wait), __FILE__, __LINE__)
