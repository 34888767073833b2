# Every case links a simulated vehicle afresh (and a diagnosis scans for 3 s): slow on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
