# The installer tests include three runs that each read 17 MiB of output.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 240)
