# The program the kill test starts and kills: tests/search/history/kill_child.cpp.
add_executable(history_kill_child ${dir}/kill_child.cpp)
target_include_directories(history_kill_child PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(history_kill_child PRIVATE qs_search)
set(QS_TEST_DEPENDS history_kill_child)
# The web search that a kill interrupts asks the fixture HTTP server (tests/peers/start-http-fixture.sh).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED http_peers TIMEOUT 300)
