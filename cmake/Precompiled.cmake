# Precompiled headers: Qt's, QCoro's and the JSON library's headers are most of
# what each source costs to compile, and the test build compiles hundreds.
option(DRAVENLY_PCH "Precompile the common headers" ON)

set(DRAVENLY_PCH_CORE
  <QString> <QList> <QObject> <QPointer> <QTimer> <QDateTime> <QFile> <QDir> <QFileInfo>
  <QRegularExpression> <QCoro/QCoroTask> <QCoro/QCoroSignal>
  <optional> <memory> <functional> <chrono> <stdexcept> <nlohmann/json.hpp>)
set(DRAVENLY_PCH_UI ${DRAVENLY_PCH_CORE}
  <QWidget> <QLabel> <QVBoxLayout> <QHBoxLayout> <QPushButton> <QScrollArea> <QPainter>
  <QMouseEvent> <QFrame>)
set(DRAVENLY_PCH_TEST <QTest> <QSignalSpy> <QTemporaryDir>)

if(DRAVENLY_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Without a time stamp in the header file, the compiler cache can keep the
  # sources that use it.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

# dravenly_precompile(<target> <header>...)
function(dravenly_precompile target)
  if(DRAVENLY_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
