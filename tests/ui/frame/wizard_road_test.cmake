# The first start's wizard in the real window on a private Xvfb, against a fixture HTTP server of
# its own (tests/peers/http_fixture.py on a free port).
set(QS_TEST_PROPERTIES TIMEOUT 180)
