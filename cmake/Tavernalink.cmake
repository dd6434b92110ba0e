# With Ninja, moc's step does not notice a header that appeared since the last build (its depfile only
# lists headers it already knew). The globs rerun CMake when a file appears; when a target's header list
# changed, its moc timestamp is removed so that the step runs again.
function(tl_autogen_on_new_headers target files)
  set(_hdr ${files})
  list(FILTER _hdr INCLUDE REGEX "\\.h$")
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen_headers.txt)
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL "${_hdr}")
    file(WRITE ${_list} "${_hdr}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp
                ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_autogen.dir/ParseCache.txt)
  endif()
endfunction()

# One static library per source folder: every .cpp/.h in the folder (not recursive) belongs to it.
function(tl_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
  tl_autogen_on_new_headers(${name} "${_src}")
endfunction()

# One test executable per tests/ subfolder, discovered by CTest.
function(tl_add_test_folder name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tl_testsupport GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM tl_testsupport)
  tl_autogen_on_new_headers(${name} "${_src}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 300)
endfunction()
