# Every case links a simulated vehicle afresh, a diagnosis scans for 3 s and the
# long-history cases fetch over a hundred records one by one: slow on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
