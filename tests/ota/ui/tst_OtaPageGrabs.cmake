# Two languages of every picture, a download and the reboot wait among them.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
