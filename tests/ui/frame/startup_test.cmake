# Starts the program itself (built by the default target).
set(QS_TEST_PROPERTIES TIMEOUT 120)
