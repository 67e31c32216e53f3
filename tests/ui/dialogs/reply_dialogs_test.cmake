# Needs the SMTP sink and the private INN of tests/peers (ports 38474, 11119 and 11120).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_and_smtp_peers LABELS inn TIMEOUT 180)
