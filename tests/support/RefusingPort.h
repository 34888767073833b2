#pragma once

#include <QString>
#include <QtGlobal>

// A loopback port that refuses every connection for the life of the test
// program: bound without listening, so that nothing else on the machine can
// listen there meanwhile (a port probed and let go can be taken at once by a
// server of a test beside this one). Every cloud host and the dealer port
// point here until a test names a simulator.
namespace testdefaults {

quint16 refusingPort();
QString refusingBaseUrl(); // "http://127.0.0.1:<refusingPort>"

} // namespace testdefaults
