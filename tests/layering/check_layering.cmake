# Checks every source of SOURCE_DIR (a src/ folder) against the layering
# table TABLE written at configure time: a file may include headers of its
# own library and of the libraries its own may use, and only the backends
# may include a system's own headers. Prints every violation and fails when
# there is one.
#
#   cmake -DSOURCE_DIR=<src> -DTABLE=<layering_table.cmake> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

# The library a path below src/ belongs to: its first folder, or for the
# platform's sub-folders "platform_<folder>".
function(library_of path out)
  string(REGEX MATCH "^[^/]+" first "${path}")
  if(first STREQUAL "platform" AND path MATCHES "^platform/([^/]+)/")
    set(${out} "platform_${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

# Headers that name one system: only a backend may include them.
set(system_headers "gtk/" "gdk/" "glib" "gio/" "webkit2/" "jsc/" "libsoup/" "unistd.h" "fcntl.h" "sys/"
                   "pthread.h" "dlfcn.h" "windows.h" "dbus/")

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  library_of("${source}" own)
  if(own STREQUAL "config" OR NOT own IN_LIST LIBRARIES)
    continue()
  endif()
  set(backend FALSE)
  if(own STREQUAL "platform_posix")
    set(backend TRUE)
  endif()
  foreach(name IN LISTS BACKENDS)
    if(own STREQUAL "platform_${name}")
      set(backend TRUE)
    endif()
  endforeach()
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header MATCHES "/")
        continue()
      endif()
      library_of("${header}" target)
      if(target STREQUAL "config" OR target STREQUAL own)
        continue()
      endif()
      if(NOT target IN_LIST ALLOWED_${own})
        string(APPEND violations "  ${source}: ${own} includes \"${header}\" of ${target}\n")
      endif()
    elseif(NOT backend AND line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      foreach(system IN LISTS system_headers)
        string(FIND "${header}" "${system}" at)
        if(at EQUAL 0)
          string(APPEND violations "  ${source}: portable ${own} includes the system header <${header}>\n")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Layering violations:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources keep to the layers")
