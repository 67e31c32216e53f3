# Reads the stacking of windows from the X server.
set(QS_TEST_EXTRA_LIBS X11::X11)
set(QS_TEST_PROPERTIES TIMEOUT 120)
