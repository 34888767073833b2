# A whole download, flash, reboot and reconnection through the window, against
# the simulator programs.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
foreach(sim IN ITEMS sim_cloud sim_vehicle)
  if(TARGET ${sim})
    add_dependencies(${TEST_NAME} ${sim})
  endif()
endforeach()
