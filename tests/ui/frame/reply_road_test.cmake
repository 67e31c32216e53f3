# A reply's road in the real window on a private Xvfb: needs the private INN (port 11119) and the
# SMTP sink of tests/peers.
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED inn_and_smtp_peers LABELS inn TIMEOUT 180)
