# Starts the machine's adb: left out of the default run; run it by hand with
# DRAVENLY_REAL_ADB=1 (README, "Running one test").
set_tests_properties(${TEST_NAME} PROPERTIES DISABLED TRUE)
