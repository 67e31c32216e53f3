# Needs the private INN of tests/peers/start-inn.sh (port 11119) and the mail sink of
# tests/peers/start-smtp.sh.
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_and_smtp_peers LABELS inn TIMEOUT 120)
