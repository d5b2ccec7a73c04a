# Every target of the project compiles with warnings as errors.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)
# GCC 12 at -O3 warns falsely about overlapping copies inside std::string concatenation
# (GCC bug 105329); the warning is off there so that a Release build is possible at all.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(TOVRI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# tovri_add_test(name [QT] SOURCES ... LIBS ...)
# QT: the test runs with a QApplication and the shared working-folder fixture, on the offscreen
# platform unless QT_QPA_PLATFORM chooses another (the screenshot pass uses a virtual display), with
# the program's pictures linked in.
function(tovri_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tovri_test_support tovri_resources GTest::gtest
                          GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  # Listed when ctest runs (inside scripts/with-session.sh, which gives Qt its runtime folder),
  # not after each link: the build runs no test program.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TOVRI_DATASET=${PROJECT_BINARY_DIR}/dataset/share")
endfunction()
