# Needs the private INN of tests/peers/start-inn.sh (ports 11119 and 11120).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_peer LABELS inn TIMEOUT 120)
