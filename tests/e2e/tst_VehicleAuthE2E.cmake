# The whole tool with a vehicle linked through the real window, several times:
# about 40 s under the sanitizers, and past 120 s on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
