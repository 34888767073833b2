# Some thirty links to the simulated vehicle, each with its waits for the network type.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
