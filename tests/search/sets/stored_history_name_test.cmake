# Runs against the fixture HTTP server and the private INN (tests/peers/start-http-fixture.sh,
# start-inn.sh).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_and_http_peers LABELS inn TIMEOUT 180)
