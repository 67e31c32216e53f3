# The SMTP sink (aiosmtpd), started when not running yet before any test that declares
# FIXTURES_REQUIRED smtp_peer (or inn_and_smtp_peers, which the private INN sets up as well).
add_test(NAME peers.start-smtp COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/start-smtp.sh)
set_tests_properties(peers.start-smtp PROPERTIES FIXTURES_SETUP "smtp_peer;inn_and_smtp_peers" TIMEOUT 60)
