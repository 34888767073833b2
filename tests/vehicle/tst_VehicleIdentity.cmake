# The product's 3 s scanner and the reboot wait's full count: each case waits out several scans.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
