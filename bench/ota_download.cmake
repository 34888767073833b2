# The standalone simulated cloud serves the package; curl is the reference.
target_compile_definitions(bench_ota_download PRIVATE SIM_CLOUD_BIN="$<TARGET_FILE:sim_cloud>")
add_dependencies(bench_ota_download sim_cloud)
