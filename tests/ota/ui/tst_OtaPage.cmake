# A real flash against the simulated vehicle, two downloads and the page's
# time-outs: about a minute on a loaded machine under the sanitizers.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
