# Some fifty connections over real adb stand-ins, a few cases with the
# product's 3 s scanner: 440 s seen under the sanitizers with every core
# busy beside a build.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 900)
