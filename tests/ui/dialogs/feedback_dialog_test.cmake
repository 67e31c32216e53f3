# Needs the SMTP sink of tests/peers/start-smtp.sh (port 38474).
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED smtp_peer TIMEOUT 120)
