# The real window on a private Xvfb: the window manager's part in a new minimum size.
set(QS_TEST_PROPERTIES TIMEOUT 60)
