# The include-direction check run over the two fixture trees under layers/:
# "clean" holds every include the layers allow (same layer, lower layers,
# the query side over the index, the one registration over both, an
# internal header from its own folder) and must pass; "broken" holds one of
# each fault (among them the index including the query side, and the one
# registration including a program's library) and must fail, naming every
# offending line and nothing else.  The deliberate upward include of the
# kernel stands on line 5, after lines holding characters that CMake lists
# treat specially, so the line numbers are checked too.
#
#   cmake -DSOURCE=<source tree> -P include_layers_cases.cmake

set(check ${SOURCE}/cmake/include_layers.cmake)
set(fixtures ${SOURCE}/tests/tree/layers)

# The report the broken tree must give, line by line.
set(broken_report
  [[src/components/c.h:1: includes "loader/l.h" from a higher layer (loader above components)]]
  [[src/index/i.h:1: includes "query/q.h" from a higher layer (query above index)]]
  [[src/kernel/k.h:5: includes "loader/l.h" from a higher layer (loader above kernel)]]
  [[src/loader/l.h:1: includes "query/q_internal.h", which is internal to src/query]]
  [[src/loader/l.h:2: includes "apps/tool.h" from "apps", which is no library]]
  [[src/query/q.h:1: includes "k.h" without its folder]]
  [[src/query/q.h:2: includes "loader/l.h" from a higher layer (loader above query)]]
  [[src/widgets/w.h:1: folder "widgets" has no layer]])

set(failures 0)
# run_case(<tree> <TRUE when the check must fail> <expected report lines>)
function(run_case tree expect_failure expected_report)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${fixtures}/${tree} -P ${check}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  # The report: the lines of the form "<file>:<line>: <what>".
  string(REPLACE "\n" ";" lines "${err}")
  set(report "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(src|apps)/[^:]+:[0-9]+: ")
      list(APPEND report "${line}")
    endif()
  endforeach()
  if(rc EQUAL 0)
    set(failed FALSE)
  else()
    set(failed TRUE)
  endif()
  if(NOT failed STREQUAL expect_failure)
    message("${tree}: the check answered ${rc}\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
  if(NOT report STREQUAL expected_report)
    string(REPLACE ";" "\n  " got "${report}")
    string(REPLACE ";" "\n  " want "${expected_report}")
    message("${tree}: report differs\n want:\n  ${want}\n got:\n  ${got}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

run_case(clean FALSE "")
run_case(broken TRUE "${broken_report}")

if(failures GREATER 0)
  message(FATAL_ERROR "include_layers_cases: ${failures} case(s) failed")
endif()
