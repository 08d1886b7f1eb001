# The lexicon cache (cmake/make_lexicon.cmake) over the fixture pairs, with
# the real compiler:
#
#   cmake -DTOOL=<drlexc> -DSCRIPT=<make_lexicon.cmake> -DFIXTURES=<dir>
#         -DWORK=<scratch folder> -P lexicon_cache_cases.cmake
#
# A recipe whose key is in the cache must not run the compiler (the cases
# prove it by naming a compiler that always fails); a change to an input, to
# a source of the compiler or to its arguments must make a new lexicon; the
# build's copy must hold the compiler's bytes.

cmake_minimum_required(VERSION 3.25)
foreach(v TOOL SCRIPT FIXTURES WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "lexicon_cache_cases: set ${v}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/in ${WORK}/direct)
set(cache ${WORK}/cache)
set(failing_tool ${WORK}/failing-tool)
file(WRITE ${failing_tool} "#!/bin/sh\necho 'the compiler ran' >&2\nexit 1\n")
file(CHMOD ${failing_tool} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The inputs: a fixture's pairs and a stand-in for a source of the compiler,
# both copies this test may change.
file(COPY_FILE ${FIXTURES}/mlen.pairs ${WORK}/in/mlen.pairs)
file(WRITE ${WORK}/in/tool.cc "// version 1\n")

set(failures 0)
macro(fail what)
  message(SEND_ERROR "${case}: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

# make_case(OUT TOOL ARGS...): runs the cache script on a recipe for OUT; sets
# status and the count of cache entries.
function(make_case out tool)
  set(recipe ${WORK}/recipe.cmake)
  file(WRITE ${recipe}
"set(NAME [==[mlen.is]==])
set(OUT [==[${out}]==])
set(TOOL [==[${tool}]==])
set(ARGS [==[${ARGN}]==])
set(INPUTS [==[${WORK}/in/mlen.pairs]==])
set(TOOL_SOURCES [==[${WORK}/in/tool.cc]==])
set(SOURCE_DIR [==[${WORK}/in]==])
set(SALT [==[test]==])
set(CACHE_DIR [==[${cache}]==])
")
  execute_process(COMMAND ${CMAKE_COMMAND} -DRECIPE=${recipe} -P ${SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out_text ERROR_VARIABLE err_text)
  file(GLOB entries ${cache}/*)
  list(FILTER entries EXCLUDE REGEX "\\.XXXXXX|[.]part-")
  list(LENGTH entries n)
  set(status ${rc} PARENT_SCOPE)
  set(entries ${n} PARENT_SCOPE)
  set(log "${out_text}${err_text}" PARENT_SCOPE)
endfunction()

# same(A B): whether two files hold the same bytes.
function(same a b)
  file(SHA256 ${a} ha)
  file(SHA256 ${b} hb)
  if(ha STREQUAL hb)
    set(same TRUE PARENT_SCOPE)
  else()
    set(same FALSE PARENT_SCOPE)
  endif()
endfunction()

# What the compiler makes when run directly.
execute_process(COMMAND ${TOOL} pairs ${WORK}/in/mlen.pairs ${WORK}/direct/mlen.is
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "drlexc failed on the fixture (${rc})")
endif()

set(case "first make")
make_case(${WORK}/a/mlen.is ${TOOL} pairs ${WORK}/in/mlen.pairs @OUT@)
if(NOT status EQUAL 0)
  fail("failed: ${log}")
elseif(NOT entries EQUAL 1)
  fail("${entries} cache entries, expected 1")
else()
  same(${WORK}/a/mlen.is ${WORK}/direct/mlen.is)
  if(NOT same)
    fail("the build's copy differs from what drlexc makes")
  endif()
endif()

set(case "same key, same build folder")
file(WRITE ${WORK}/a/mlen.is "stale")
make_case(${WORK}/a/mlen.is ${failing_tool} pairs ${WORK}/in/mlen.pairs @OUT@)
if(NOT status EQUAL 0)
  fail("ran the compiler or failed: ${log}")
else()
  same(${WORK}/a/mlen.is ${WORK}/direct/mlen.is)
  if(NOT same)
    fail("the build's copy is not the cached lexicon")
  endif()
endif()

set(case "same key, another build folder")
make_case(${WORK}/b/zyn73/admin/mlen.is ${failing_tool} pairs ${WORK}/in/mlen.pairs @OUT@)
if(NOT status EQUAL 0)
  fail("ran the compiler or failed: ${log}")
elseif(NOT EXISTS ${WORK}/b/zyn73/admin/mlen.is)
  fail("no copy made")
else()
  same(${WORK}/b/zyn73/admin/mlen.is ${WORK}/direct/mlen.is)
  if(NOT same)
    fail("the copy is not the cached lexicon")
  endif()
endif()

# Each change must reach the compiler: with the failing one the make fails,
# with the real one a new entry joins the cache.
set(changes "input" "compiler source" "arguments")
foreach(case IN LISTS changes)
  if(case STREQUAL "input")
    file(APPEND ${WORK}/in/mlen.pairs "walked\twalk\n")
    set(args pairs ${WORK}/in/mlen.pairs @OUT@)
  elseif(case STREQUAL "compiler source")
    file(WRITE ${WORK}/in/tool.cc "// version 2\n")
  else()
    file(COPY_FILE ${WORK}/in/mlen.pairs ${WORK}/in/other.pairs)
    set(args pairs ${WORK}/in/other.pairs @OUT@)
  endif()
  set(before ${entries})
  make_case(${WORK}/a/mlen.is ${failing_tool} ${args})
  if(status EQUAL 0)
    fail("the cached lexicon was taken")
  endif()
  make_case(${WORK}/a/mlen.is ${TOOL} ${args})
  math(EXPR expected "${before} + 1")
  if(NOT status EQUAL 0)
    fail("failed: ${log}")
  elseif(NOT entries EQUAL expected)
    fail("${entries} cache entries, expected ${expected}")
  endif()
endforeach()

set(case "a changed input")
execute_process(COMMAND ${TOOL} pairs ${WORK}/in/mlen.pairs ${WORK}/direct/changed.is
                RESULT_VARIABLE rc OUTPUT_QUIET)
same(${WORK}/a/mlen.is ${WORK}/direct/changed.is)
if(NOT same)
  fail("the build's copy is not what drlexc makes of the changed input")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} lexicon cache case(s) failed")
endif()
