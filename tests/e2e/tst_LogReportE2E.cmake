# Each case links a vehicle and logs a dealer in; some wait out short time limits.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
