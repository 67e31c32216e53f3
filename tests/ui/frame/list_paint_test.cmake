# On a private Xvfb: the screen is read back from the X server.
set(QS_TEST_PROPERTIES TIMEOUT 120)
