# Switches the platform's accessibility on, as a screen reader does, through the framework's own
# test hook (a private interface).
set(QS_TEST_EXTRA_LIBS Qt6::GuiPrivate)
