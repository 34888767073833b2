# Every press is held over a status push, which the vehicle sends once a
# second as the demo vehicle does; each case also links the vehicle and
# builds the screen's eight pages.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
