# The stemming lexicons are made by the lexicon compiler drlexc (a host
# tool, src/lexer/tools) through a cache shared by every build folder of
# the checkout: each lexicon is kept there under a key hashed from
# everything that decides its bytes (the compiler's sources, the version of
# the spelling library it checks forms with, its arguments and the content
# of its input files).  A build that needs a lexicon whose key is there
# copies it; only a new key runs the compiler.  So build/test,
# build/release and build/fuzz make each lexicon once, a fresh build folder
# makes none, and a change to the compiler or to an input makes them anew.
# The cache may be removed at any time; entries are never changed in place.
set(DOVRANE_LEXICON_CACHE ${CMAKE_SOURCE_DIR}/build/lexicon-cache CACHE PATH
    "Folder of the lexicons made so far, shared by the build folders")

set(DOVRANE_LEXICON_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_lexicon.cmake)

# dovrane_lexicon(OUTPUT <file> ARGS <drlexc arguments...> INPUTS <files...>
#                 [COMMENT <text>] [TOOL <host tool>] [SALT <text>])
# Makes <file> with drlexc (or TOOL, which works alike), whose arguments
# name the output as @OUT@; INPUTS are all the files the tool reads, SALT
# what else decides its output (default: the spelling library's version).
function(dovrane_lexicon)
  cmake_parse_arguments(L "" "OUTPUT;COMMENT;TOOL;SALT" "ARGS;INPUTS" ${ARGN})
  if(NOT L_TOOL)
    set(L_TOOL drlexc)
  endif()
  if(NOT DEFINED L_SALT)
    set(L_SALT "hunspell ${HUNSPELL_VERSION}")
  endif()
  get_filename_component(name ${L_OUTPUT} NAME)
  # The tool's own sources: what it is built from and the headers beside
  # them.
  get_target_property(sources ${L_TOOL} SOURCES)
  get_target_property(source_dir ${L_TOOL} SOURCE_DIR)
  set(tool_sources "")
  foreach(src ${sources})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE)
    cmake_path(GET src PARENT_PATH dir)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND tool_sources ${src} ${headers})
  endforeach()
  list(REMOVE_DUPLICATES tool_sources)
  list(SORT tool_sources)
  set(recipe ${CMAKE_CURRENT_BINARY_DIR}/lexicons/${name}.cmake)
  file(GENERATE OUTPUT ${recipe} CONTENT
"set(NAME [==[${name}]==])
set(OUT [==[${L_OUTPUT}]==])
set(TOOL [==[$<TARGET_FILE:${L_TOOL}>]==])
set(ARGS [==[${L_ARGS}]==])
set(INPUTS [==[${L_INPUTS}]==])
set(TOOL_SOURCES [==[${tool_sources}]==])
set(SOURCE_DIR [==[${CMAKE_SOURCE_DIR}]==])
set(SALT [==[${L_SALT}]==])
set(CACHE_DIR [==[${DOVRANE_LEXICON_CACHE}]==])
")
  add_custom_command(OUTPUT ${L_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DRECIPE=${recipe} -P ${DOVRANE_LEXICON_SCRIPT}
    DEPENDS ${L_TOOL} ${L_INPUTS} ${tool_sources} ${recipe} ${DOVRANE_LEXICON_SCRIPT}
    COMMENT "${L_COMMENT}" VERBATIM)
endfunction()
