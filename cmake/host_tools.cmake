# Host tools: the programs the build runs to make its own sources and data
# (the grammar converter drpgconv, the lexicon compiler drlexc).  They are
# built without the sanitizers and optimised in every build type: under
# AddressSanitizer at -O0 the lexicon compiler takes many times as long
# over the large spelling dictionaries, and their outputs do not depend on
# how they are built.  A host tool links no library of ours (those are
# instrumented): it compiles the sources it needs itself.

# The instrumentation flags apply to a target unless it has the property
# DOVRANE_HOST_TOOL.
set(DOVRANE_NOT_HOST_TOOL "$<NOT:$<BOOL:$<TARGET_PROPERTY:DOVRANE_HOST_TOOL>>>")

# dovrane_instrument(COMPILE <flags...> LINK <flags...>): adds the flags to
# every target of this folder and below that is not a host tool.
function(dovrane_instrument)
  cmake_parse_arguments(I "" "" "COMPILE;LINK" ${ARGN})
  foreach(flag ${I_COMPILE})
    string(REPLACE "," "$<COMMA>" flag "${flag}")
    add_compile_options("$<${DOVRANE_NOT_HOST_TOOL}:${flag}>")
  endforeach()
  foreach(flag ${I_LINK})
    string(REPLACE "," "$<COMMA>" flag "${flag}")
    add_link_options("$<${DOVRANE_NOT_HOST_TOOL}:${flag}>")
  endforeach()
endfunction()

# dovrane_host_tool(TARGET): makes an executable a host tool.
function(dovrane_host_tool target)
  set_target_properties(${target} PROPERTIES DOVRANE_HOST_TOOL ON)
  target_compile_options(${target} PRIVATE -O2)
endfunction()
