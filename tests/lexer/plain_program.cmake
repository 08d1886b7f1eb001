# Whether a program is built without the sanitizers and the fuzzer's
# coverage (a host tool, cmake/host_tools.cmake):
#
#   cmake -DPROGRAM=<file> -P plain_program.cmake
#
# An instrumented program names the runtimes' entry points in its symbol
# tables.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PROGRAM)
  message(FATAL_ERROR "plain_program: set PROGRAM")
endif()
file(STRINGS ${PROGRAM} found REGEX "__(asan|ubsan|tsan|sanitizer_cov)_[a-z_]+")
if(found)
  list(GET found 0 first)
  message(FATAL_ERROR "${PROGRAM} is instrumented (${first})")
endif()
