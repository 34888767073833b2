# Every press is held over a status push, which the vehicle sends once a
# second as the demo vehicle does; each case also links the vehicle and
# builds the screen's eight pages: 185 s seen under the sanitizers with every
# core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 400)
