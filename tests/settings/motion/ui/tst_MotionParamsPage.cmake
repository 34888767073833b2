# Each case links a vehicle and builds the page: 102 s seen under the
# sanitizers with every core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 240)
