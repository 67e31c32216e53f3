# Lays the notice out on a private Xvfb.
set(QS_TEST_PROPERTIES TIMEOUT 60)
