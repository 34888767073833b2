# The simulated cloud runs as its own process beside this test.
if(TARGET sim_cloud)
  add_dependencies(${TEST_NAME} sim_cloud)
endif()
