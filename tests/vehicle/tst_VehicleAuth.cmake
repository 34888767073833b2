# Some fifty authentications, each four to six adb stand-ins started one
# after another; on a machine loaded by parallel builds a program that takes
# two minutes alone takes four, none of its cases near a wait of its own.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
