# Each case links a vehicle and logs a dealer in; some wait out short time
# limits. About forty cases in a row: over 100 s on a busy machine, several
# times that on a loaded one.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
