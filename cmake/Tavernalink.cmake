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
# Includes name their folder ("core/eFibQuery.h"), so the only include directory is the source root.
# DEPS lists what the library links: the room below it and the Qt modules and libraries it uses itself.
function(tl_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(TARGET tl_pch)
    target_precompile_headers(${name} REUSE_FROM tl_pch)
  endif()
  if(TL_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TL_UNITY_BATCH})
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  tl_autogen_on_new_headers(${name} "${_src}")
endfunction()

# The rooms above core that exist in this checkout, in dependency order.
set(TL_ROOMS uikit fiscal sales dictionaries exchange hotel shell)
set(TL_MIDDLE_ROOMS sales dictionaries exchange hotel)

# The libraries of the given rooms that exist.
function(tl_existing_libraries out)
  set(_libs "")
  foreach(room ${ARGN})
    if(TARGET tl_${room})
      list(APPEND _libs tl_${room})
    endif()
  endforeach()
  set(${out} ${_libs} PARENT_SCOPE)
endfunction()
