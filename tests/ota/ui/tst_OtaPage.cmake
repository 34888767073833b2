# A real flash against the simulated vehicle, two downloads and the page's
# time-outs: 207 s seen under the sanitizers with every core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 450)
