# Sets the scroll lock indicator through the X server's keyboard extension.
set(QS_TEST_EXTRA_LIBS X11::X11)
set(QS_TEST_PROPERTIES TIMEOUT 60)
