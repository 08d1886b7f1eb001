# Include-direction check: every header and source of src/ and apps/ may
# include only from its own layer or the layers below it.
#
#   cmake -DROOT=<tree> -P include_layers.cmake
#
# The layers, lowest first (a folder's layer is the first folder under src/;
# apps/ is the top):
#
#   0  platform                              stand-ins for the platform
#   1  kernel                                kernel services
#   2  document, lexer, index, linguistic    the subsystems the engine stands on
#   3  query                                 the query side, above the engine
#   4  components                            the one call over every folder's
#                                            register entry
#   5  server, loader                        the programs' libraries
#   6  apps                                  the programs
#
# Files of one layer may include each other.  The index never includes the
# query side: what the two hand each other is defined in index/drebeval.h,
# and the query side installs its calls there at start-up.  Two further
# rules keep the tree readable:
#   - a header whose name ends in "_internal.h" is private to its folder:
#     only files of that same folder include it;
#   - a project include names the header by its place under src/
#     ("kernel/drue.h"), so its layer can be told from the include alone.
# A folder under src/ that has no layer here is reported too, so that a new
# subsystem is placed deliberately.  Every offending line is reported as
# "<file>:<line>: <what>", and the script fails when there is any.

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "include_layers: set ROOT to the tree to check")
endif()

set(layer_platform 0)
set(layer_kernel 1)
set(layer_document 2)
set(layer_lexer 2)
set(layer_index 2)
set(layer_linguistic 2)
set(layer_query 3)
set(layer_components 4)
set(layer_server 5)
set(layer_loader 5)
set(layer_apps 6)

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/src/*.h ${ROOT}/src/*.cc ${ROOT}/apps/*.h ${ROOT}/apps/*.cc)
list(SORT files)

set(problems "")
foreach(file IN LISTS files)
  # The file's layer and folder.
  string(REPLACE "/" ";" parts "${file}")
  list(GET parts 0 top)
  if(top STREQUAL "apps")
    set(own apps)
  else()
    list(GET parts 1 own)
  endif()
  if(NOT DEFINED layer_${own})
    list(APPEND problems "${file}:1: folder \"${own}\" has no layer")
    continue()
  endif()
  get_filename_component(own_dir "${file}" DIRECTORY)

  # One list element per line: the characters that CMake lists treat
  # specially are replaced first (no include path holds them).
  file(READ ${ROOT}/${file} content)
  string(REGEX REPLACE "[][;\\]" "_" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    if(NOT target MATCHES "^([^/]+)/")
      list(APPEND problems "${file}:${n}: includes \"${target}\" without its folder")
      continue()
    endif()
    set(folder "${CMAKE_MATCH_1}")
    if(NOT DEFINED layer_${folder} OR folder STREQUAL "apps")
      list(APPEND problems "${file}:${n}: includes \"${target}\" from \"${folder}\", which is no library")
      continue()
    endif()
    if(layer_${folder} GREATER layer_${own})
      list(APPEND problems
        "${file}:${n}: includes \"${target}\" from a higher layer (${folder} above ${own})")
    endif()
    if(target MATCHES "_internal\\.h$")
      get_filename_component(target_dir "src/${target}" DIRECTORY)
      if(NOT target_dir STREQUAL own_dir)
        list(APPEND problems
          "${file}:${n}: includes \"${target}\", which is internal to ${target_dir}")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n" text "${problems}")
  message("${text}")
  message(FATAL_ERROR "include_layers: ${count} problem(s) with the layers")
endif()
list(LENGTH files count)
message(STATUS "include_layers: ${count} files include only their own layer or lower ones")
