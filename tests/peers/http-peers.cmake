# The fixture HTTP server and tinyproxy, started (when not running yet) before any test that
# declares FIXTURES_REQUIRED http_peers, so that plain ctest works as well as make test.
add_test(NAME peers.start-http-fixture COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/start-http-fixture.sh)
add_test(NAME peers.start-tinyproxy COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/start-tinyproxy.sh)
set_tests_properties(peers.start-http-fixture peers.start-tinyproxy
                     PROPERTIES FIXTURES_SETUP "http_peers;inn_and_http_peers" TIMEOUT 60)
