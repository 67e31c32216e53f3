# Bounded libFuzzer runs (clang, AddressSanitizer) of the native library's GIF and WAV readers.
# Label "fuzz": `ctest -L fuzz` runs only these, `ctest -LE fuzz` leaves them out.
find_program(QS_CLANGXX clang++)
if(QS_CLANGXX)
  foreach(target gif wave)
    add_test(NAME native.fuzz.${target}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/native/fuzz/run-fuzz.sh ${target}
              ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/fuzz 30)
    set_tests_properties(native.fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT 180)
  endforeach()
endif()
