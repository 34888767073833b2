# The simulated cloud runs as its own process beside this test.
if(TARGET sim_cloud)
  add_dependencies(${TEST_NAME} sim_cloud)
endif()
# Connection sequences over real adb stand-ins and the simulated cloud:
# under a minute alone, three minutes on a machine loaded by parallel builds.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
