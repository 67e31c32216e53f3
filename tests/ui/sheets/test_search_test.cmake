# Test Search against the fixture HTTP server.
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED http_peers TIMEOUT 120)
