# The product's 3 s scanner and the reboot wait's full count: each case waits
# out several scans, 190 s on a quiet machine and past 300 s under the
# sanitizers on a loaded one.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
