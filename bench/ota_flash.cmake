# The standalone simulated vehicle takes the pushes; its adb stand-in is the reference.
target_compile_definitions(bench_ota_flash PRIVATE SIM_VEHICLE_BIN="$<TARGET_FILE:sim_vehicle>" SIM_ADB_BIN="$<TARGET_FILE:adb>")
add_dependencies(bench_ota_flash sim_vehicle adb)
