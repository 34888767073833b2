# The controller poll table runs many status rounds: 145 s seen under the
# sanitizers with every core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
