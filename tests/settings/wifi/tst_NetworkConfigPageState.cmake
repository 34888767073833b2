# Some thirty links to the simulated vehicle, each with its waits for the network type;
# near five minutes on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
