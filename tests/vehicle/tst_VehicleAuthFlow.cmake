# Some forty connections over real adb stand-ins; a loaded machine needs more than the usual limit.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
