# Its reboot and write cases wait out the product's own delays: 231 s seen
# under the sanitizers with every core busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 480)
