# Two commands wait out the session's own 5 s limit and one reads 17 MiB.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 240)
