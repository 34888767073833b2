# The reference: a minimal Qt Widgets program that shows one window and ends
# after its first frame. bench_startup runs it and the tool in the same run.
add_executable(bench_startup_minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/startup_minimal_window.cc)
target_link_libraries(bench_startup_minimal_window PRIVATE Qt6::Widgets)
target_compile_definitions(bench_startup PRIVATE
  DRAVENLY_BIN="$<TARGET_FILE:dravenly>"
  MINIMAL_BIN="$<TARGET_FILE:bench_startup_minimal_window>")
add_dependencies(bench_startup dravenly bench_startup_minimal_window)
