# Needs the private INN of tests/peers/start-inn.sh with a group that takes posts (see the test).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_peer LABELS inn TIMEOUT 120)
