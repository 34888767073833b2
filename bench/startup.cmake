# The references: a minimal Qt Widgets program that shows one window, and the
# floor (the same window with one line of text, after what the start-up of
# the tool needs before its first frame). bench_startup runs them and the
# tool in the same run.
add_executable(bench_startup_minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/startup_minimal_window.cc)
target_link_libraries(bench_startup_minimal_window PRIVATE Qt6::Widgets)
add_executable(bench_startup_floor ${CMAKE_CURRENT_SOURCE_DIR}/startup_floor.cc)
# Loaded at start as the tool loads them, though the floor calls few of them.
target_link_options(bench_startup_floor PRIVATE -Wl,--no-as-needed)
target_link_libraries(bench_startup_floor PRIVATE Qt6::Widgets Qt6::Sql Qt6::Network Qt6::Svg Qt6::DBus
  QCoro6::Core QCoro6::Network OpenSSL::Crypto ZLIB::ZLIB qt6keychain)
target_compile_definitions(bench_startup PRIVATE
  DRAVENLY_BIN="$<TARGET_FILE:dravenly>"
  MINIMAL_BIN="$<TARGET_FILE:bench_startup_minimal_window>"
  FLOOR_BIN="$<TARGET_FILE:bench_startup_floor>")
add_dependencies(bench_startup dravenly bench_startup_minimal_window bench_startup_floor)
