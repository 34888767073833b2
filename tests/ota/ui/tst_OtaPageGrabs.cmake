# Two languages of every picture, a download and the reboot wait among them:
# 150 s under the sanitizers, and past 300 s on a loaded machine.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 600)
