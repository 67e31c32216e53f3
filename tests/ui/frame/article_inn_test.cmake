# Needs the private INN of tests/peers/start-inn.sh (port 11119).
set(QS_TEST_PROPERTIES LABELS inn TIMEOUT 120)
