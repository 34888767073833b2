# The history sub-tab's widgets, over the in-process simulated vehicle.
target_link_libraries(bench_fault_history PRIVATE dravenly_ui Qt6::Widgets)
