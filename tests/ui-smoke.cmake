# The real program under Xvfb: window, title and a screenshot.
add_test(NAME ui.smoke COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/smoke.sh $<TARGET_FILE:QSweep>
                               ${CMAKE_BINARY_DIR}/smoke)
set_tests_properties(ui.smoke PROPERTIES TIMEOUT 90)
# Every Xvfb the tests start keeps its display while no client is connected.
add_test(NAME ui.xvfb_noreset COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/ui/xvfb_noreset_check.py
                                      ${CMAKE_CURRENT_SOURCE_DIR})
