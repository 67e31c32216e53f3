# The private INN (tests/peers/start-inn.sh: ports 11119 and 11120), started when not running yet
# before any test that declares FIXTURES_REQUIRED inn_peer, so that plain ctest works as well as
# make test. A test that needs INN and the HTTP peers requires inn_and_http_peers, which both
# kinds of setup provide (a test property takes one list, and the discovered tests' properties
# cannot carry one); inn_and_smtp_peers does the same for INN and the SMTP sink.
add_test(NAME peers.start-inn COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/start-inn.sh)
set_tests_properties(peers.start-inn PROPERTIES FIXTURES_SETUP "inn_peer;inn_and_http_peers;inn_and_smtp_peers" TIMEOUT 600)

# A second start for another data folder finds the ports taken and says so in one line.
add_test(NAME peers.start-inn-taken-port COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-inn-taken-port.sh)
set_tests_properties(peers.start-inn-taken-port PROPERTIES FIXTURES_REQUIRED inn_peer TIMEOUT 120)
