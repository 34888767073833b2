# Each case links, reboots and links again: 77 s seen under the sanitizers
# with every core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 180)
