# Ten links to the simulated vehicle with the tab on screen; three minutes on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 480)
