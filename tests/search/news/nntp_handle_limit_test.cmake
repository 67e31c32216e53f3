# Needs the private INN of tests/peers/start-inn.sh (port 11119).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_peer LABELS inn TIMEOUT 300)
