# The installer tests include three runs that each read 17 MiB of output, and
# extractions of an 8 MiB archive; under the sanitizers on a loaded machine one
# run took 240 s.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
