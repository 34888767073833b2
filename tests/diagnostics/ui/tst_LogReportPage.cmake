# Each case links a vehicle and logs a dealer in; some wait out short time
# limits. About 90 s under the sanitizers, and past 300 s on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
