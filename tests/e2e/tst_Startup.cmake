# Several starts of the real program, one of them left running while a second
# start tries the same profile.
set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT 300)
foreach(dep IN ITEMS dravenly adb)
  if(TARGET ${dep})
    add_dependencies(${TEST_NAME} ${dep})
  endif()
endforeach()
