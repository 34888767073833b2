# The controller poll table runs many status rounds; slow under the sanitizers on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 240)
