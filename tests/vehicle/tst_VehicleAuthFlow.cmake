# Some fifty connections over real adb stand-ins, a few cases with the
# product's 3 s scanner; a loaded machine needs more than the usual limit.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
