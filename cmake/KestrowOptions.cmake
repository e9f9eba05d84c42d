# One INTERFACE target that every other target links: the language standard, the warnings and,
# when asked for, the sanitizers.
add_library(kestrow_options INTERFACE)
target_compile_features(kestrow_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(kestrow_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>)
target_include_directories(kestrow_options INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  # Every program stands alone: no mingw run-time DLLs to carry along or to find under wine. The
  # wide Windows calls are the only ones used, so the ANSI names must not creep in.
  target_link_options(kestrow_options INTERFACE -static)
  # Libraries found by path must be the static archives too: CMake's own choice for Windows puts
  # the DLL's import library (.dll.a) first.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  target_compile_definitions(kestrow_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

if(KESTROW_FUZZ)
  # Every library is instrumented for coverage and checked by the sanitizers, not only the fuzz
  # entry points, so that a fault found deep in the engine is reported where it happens.
  target_compile_options(kestrow_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kestrow_options INTERFACE -fsanitize=address,undefined)
elseif(KESTROW_SANITIZE)
  target_compile_options(kestrow_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kestrow_options INTERFACE -fsanitize=address,undefined)
endif()

# Every source and header file of a layer folder, and of the rooms named after it, belongs to that
# layer's library.
function(kestrow_layer_sources out_var)
  set(sources)
  foreach(folder . ${ARGN})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${folder_sources})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# One test executable per *_test.cpp file, run by CTest in a fixed locale and time zone so that
# stamps and separators do not depend on the machine. EXCLUDE names files left out of this build.
# Under wine each program is one CTest test: starting wine once per test case would cost seconds
# each.
function(kestrow_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;EXCLUDE" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(test_file IN LISTS test_files)
    get_filename_component(test_name ${test_file} NAME_WE)
    if(test_name IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    add_executable(${test_name} ${test_file})
    target_link_libraries(${test_name} PRIVATE ${ARG_LIBS} kestrow_test_support GTest::gtest_main kestrow_options)
    if(WIN32)
      add_test(NAME ${test_name} COMMAND ${test_name})
      set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;TZ=UTC"
                           LABELS "${ARG_LABELS};windows")
    else()
      gtest_discover_tests(${test_name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;TZ=UTC;QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# The encoders of every coding the engine can undo, for the tests and fuzz targets that code bodies
# to check the decoders against: zlib, and brotli's and zstd's where the engine has their decoders.
function(kestrow_link_encoders target)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTROW_ZLIB_ENCODER REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(KESTROW_BROTLI_ENCODER IMPORTED_TARGET libbrotlienc)
  pkg_check_modules(KESTROW_ZSTD_ENCODER IMPORTED_TARGET libzstd)
  target_link_libraries(${target} PRIVATE PkgConfig::KESTROW_ZLIB_ENCODER)
  foreach(coding BROTLI ZSTD)
    if(KESTROW_${coding}_ENCODER_FOUND)
      target_link_libraries(${target} PRIVATE PkgConfig::KESTROW_${coding}_ENCODER)
    endif()
  endforeach()
endfunction()
