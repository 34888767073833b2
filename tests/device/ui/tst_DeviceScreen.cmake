# Every case links a vehicle and makes a screen with its eight pages, some
# twice; under the sanitizers on a loaded machine one screen alone takes
# seconds to build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
