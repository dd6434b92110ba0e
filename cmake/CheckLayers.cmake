# Fails when a source file includes a header of a room above its own, or of a sibling room.
# Run: cmake -DSOURCE_DIR=<checkout> -P cmake/CheckLayers.cmake
# Ranks follow the dependency rule core -> uikit -> fiscal -> sales|dictionaries|exchange|hotel -> shell -> app.
set(_rank_core 0)
set(_rank_uikit 1)
set(_rank_fiscal 2)
set(_rank_sales 3)
set(_rank_dictionaries 3)
set(_rank_exchange 3)
set(_rank_hotel 3)
set(_rank_shell 4)
set(_rank_app 5)
set(_rank_benchmarks 6)

# The room of a path: its top folder; a test belongs to the room it mirrors, the fixtures to core.
function(tl_room_of path out)
  string(REGEX MATCH "^[^/]+" _r "${path}")
  if(_r STREQUAL "tests")
    string(REGEX REPLACE "^tests/([^/]+)/.*" "\\1" _r "${path}")
    if(_r STREQUAL "support")
      set(_r core)
    endif()
  endif()
  set(${out} ${_r} PARENT_SCOPE)
endfunction()

set(_bad "")
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/uikit/*.h ${SOURCE_DIR}/uikit/*.cpp
     ${SOURCE_DIR}/fiscal/*.h ${SOURCE_DIR}/fiscal/*.cpp ${SOURCE_DIR}/sales/*.h ${SOURCE_DIR}/sales/*.cpp
     ${SOURCE_DIR}/dictionaries/*.h ${SOURCE_DIR}/dictionaries/*.cpp ${SOURCE_DIR}/exchange/*.h
     ${SOURCE_DIR}/exchange/*.cpp ${SOURCE_DIR}/hotel/*.h ${SOURCE_DIR}/hotel/*.cpp ${SOURCE_DIR}/shell/*.h
     ${SOURCE_DIR}/shell/*.cpp ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/tests/*.h
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/benchmarks/*.cpp)
foreach(f ${_files})
  tl_room_of("${f}" _room)
  if(NOT DEFINED _rank_${_room})
    continue()
  endif()
  set(_own ${_rank_${_room}})
  file(STRINGS ${SOURCE_DIR}/${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _inc "${line}")
    tl_room_of("${_inc}" _target)
    if(NOT DEFINED _rank_${_target})
      continue() # a header of the same folder, a moc file or a system header in quotes
    endif()
    set(_other ${_rank_${_target}})
    if(_other GREATER _own OR (_other EQUAL _own AND NOT _target STREQUAL _room))
      list(APPEND _bad "${f}: includes ${_inc} (room ${_target} is not below ${_room})")
    endif()
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n" _text)
  message(FATAL_ERROR "Upward includes:\n${_text}")
endif()
message(STATUS "Includes point downwards in ${SOURCE_DIR}")
