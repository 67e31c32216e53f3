# The real program under Xvfb: window, title and a screenshot.
add_test(NAME ui.smoke COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/smoke.sh $<TARGET_FILE:QSweep>
                               ${CMAKE_BINARY_DIR}/smoke)
set_tests_properties(ui.smoke PROPERTIES TIMEOUT 90)
