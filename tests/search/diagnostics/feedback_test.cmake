# A problem report goes through the SMTP sink of tests/peers/start-smtp.sh.
set(QS_TEST_PROPERTIES FIXTURES_REQUIRED smtp_peer TIMEOUT 120)
