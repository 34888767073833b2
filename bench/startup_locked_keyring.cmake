# Starts its own session bus and gnome-keyring (tests/support/GnomeKeyring.h),
# then the tool and the start-up benchmark's minimal window.
target_include_directories(bench_startup_locked_keyring PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_startup_locked_keyring PRIVATE Qt6::Test Qt6::DBus)
target_compile_definitions(bench_startup_locked_keyring PRIVATE
  DRAVENLY_BIN="$<TARGET_FILE:dravenly>"
  MINIMAL_BIN="$<TARGET_FILE:bench_startup_minimal_window>")
add_dependencies(bench_startup_locked_keyring dravenly bench_startup_minimal_window)
