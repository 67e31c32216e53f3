# A real Java virtual machine loads libplexiwand for the class Plexiwand and calls every native
# method; the script checks the files with cabextract, Pillow, soxi and xclip (under its own Xvfb).
find_program(QS_JAVAC javac)
find_program(QS_JAVA java)
if(QS_JAVAC AND QS_JAVA)
  add_test(NAME native.java.plexiwand
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/native/java/run_java_test.py
            $<TARGET_FILE:plexiwand> ${CMAKE_CURRENT_BINARY_DIR}/java-plexiwand)
  set_tests_properties(native.java.plexiwand PROPERTIES TIMEOUT 300)
endif()
