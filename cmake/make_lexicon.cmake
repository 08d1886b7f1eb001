# Makes one lexicon through the lexicon cache (cmake/lexicons.cmake):
#
#   cmake -DRECIPE=<file> -P make_lexicon.cmake
#
# The recipe sets NAME, OUT, TOOL, ARGS (with @OUT@ for the output),
# INPUTS, TOOL_SOURCES, SOURCE_DIR, SALT and CACHE_DIR.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED RECIPE)
  message(FATAL_ERROR "make_lexicon: set RECIPE")
endif()
include(${RECIPE})

# The key: everything that decides the lexicon's bytes.  Files of the
# checkout are named relative to it, so that the key does not depend on
# where the checkout lives.
string(REPLACE "${SOURCE_DIR}/" "" args "${ARGS}")
set(material "lexicon key 1\n${SALT}\n${args}\n")
foreach(f IN LISTS TOOL_SOURCES)
  file(SHA256 ${f} hash)
  string(REPLACE "${SOURCE_DIR}/" "" f "${f}")
  string(APPEND material "source ${f} ${hash}\n")
endforeach()
foreach(f IN LISTS INPUTS)
  file(SHA256 ${f} hash)
  string(REPLACE "${SOURCE_DIR}/" "" f "${f}")
  string(APPEND material "input ${f} ${hash}\n")
endforeach()
string(SHA256 key "${material}")
string(SUBSTRING ${key} 0 20 key)
set(entry ${CACHE_DIR}/${NAME}.${key})

if(EXISTS ${entry})
  message("lexicon ${NAME}: from the lexicon cache (${entry})")
else()
  # drlexc writes beside its output and renames it into place, so an entry
  # is complete or absent, also when two builds make it at once.
  file(MAKE_DIRECTORY ${CACHE_DIR})
  string(REPLACE "@OUT@" "${entry}" args "${ARGS}")
  execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    get_filename_component(tool ${TOOL} NAME)
    message(FATAL_ERROR "lexicon ${NAME}: ${tool} failed (${status})")
  endif()
endif()

# The same for the build's copy: a reader never sees half a file.
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
string(RANDOM LENGTH 8 tag)
set(part ${OUT}.part-${tag})
file(COPY_FILE ${entry} ${part})
file(TOUCH_NOCREATE ${part})
file(RENAME ${part} ${OUT})
