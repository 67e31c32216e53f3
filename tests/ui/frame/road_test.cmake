# The program's main road on a private Xvfb: needs the fixture HTTP server and the private INN of
# tests/peers/start-inn.sh (port 11119).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_and_http_peers LABELS inn TIMEOUT 180)
