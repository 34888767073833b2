# Starts a private session bus and gnome-keyring, and waits on the keyring's answers.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 180)
