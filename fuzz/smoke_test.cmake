# smoke_test.cmake -- registers the fuzz targets' smoke run (fuzz/smoke.sh)
# with the test suite, where clang is there to build them.  Included from
# the top CMakeLists.txt inside its test section.
find_program(DEXAR_FUZZ_CLANGXX NAMES clang++ clang++-14)
find_program(DEXAR_SETSID setsid)
if(DEXAR_FUZZ_CLANGXX AND DEXAR_SETSID)
  add_test(NAME fuzz_smoke
           COMMAND ${CMAKE_COMMAND} -E env CXX=${DEXAR_FUZZ_CLANGXX}
                   bash ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/smoke.sh ${CMAKE_CURRENT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/fuzz-smoke)
  set_tests_properties(fuzz_smoke PROPERTIES TIMEOUT 1200)
else()
  message(STATUS "clang++ or setsid not found: the fuzz smoke run is not part of the tests")
endif()
