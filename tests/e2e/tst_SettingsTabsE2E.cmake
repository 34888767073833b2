# Two reconnections of the simulated vehicle, one of them after its reboot.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 240)
