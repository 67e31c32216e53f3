# Delivers the Menu key as the X platform does, through the framework's window-system interface
# (a private interface).
set(QS_TEST_EXTRA_LIBS Qt6::GuiPrivate)
