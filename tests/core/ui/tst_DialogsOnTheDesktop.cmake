# Its own X server and another X program: skipped (77) only without Xvfb.
set_tests_properties(${TEST_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
