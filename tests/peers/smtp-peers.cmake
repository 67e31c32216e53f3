# The SMTP sink (aiosmtpd), started when not running yet before any test that declares
# FIXTURES_REQUIRED smtp_peer.
add_test(NAME peers.start-smtp COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/start-smtp.sh)
set_tests_properties(peers.start-smtp PROPERTIES FIXTURES_SETUP smtp_peer TIMEOUT 60)
