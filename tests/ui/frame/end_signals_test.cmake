# Starts the program itself, against the scripted news server.
set(QS_TEST_PROPERTIES TIMEOUT 180)
set(QS_TEST_DEPENDS QSweep)
