# A whole download, flash, reboot and reconnection through the window.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
