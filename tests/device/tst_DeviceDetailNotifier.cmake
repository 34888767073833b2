# Seventeen cases, each starting the simulators, logging a dealer in and
# linking one or two vehicles in turn, several waiting out short polls.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
