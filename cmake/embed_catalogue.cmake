cmake_minimum_required(VERSION 3.25)
# Turns a message catalogue (data/messages/NAME.msg) into a C++ source that
# holds its lines as a table, so the program never runs without its
# messages.  Invoked at build time as
#   cmake -DIN=<file.msg> -DOUT=<file.cc> -DSYMBOL=<c name> -DFACILITY=<name>
#         -P embed_catalogue.cmake
# Catalogue lines: "NNNNN<TAB>template"; '#' starts a comment line; blank
# lines are skipped.  Numbers must be unique within a file.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(rows "")
set(seen "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*$" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)\t(.*)$")
    message(FATAL_ERROR "${IN}: malformed catalogue line: ${line}")
  endif()
  set(num "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  math(EXPR num "${num} + 0")
  if("${num}" IN_LIST seen)
    message(FATAL_ERROR "${IN}: number ${num} appears twice")
  endif()
  list(APPEND seen "${num}")
  string(APPEND rows "  {${num}, R\"dvcat(${text})dvcat\"},\n")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; edit the catalogue, not this file.\n"
"#include \"platform/core/catalogue.h\"\n"
"namespace plat::detail {\n"
"static const CatalogueRow kRows[] = {\n${rows}  {-1, nullptr}\n};\n"
"extern const CatalogueFile kCatalogue_${SYMBOL};\n"
"const CatalogueFile kCatalogue_${SYMBOL} = {\"${FACILITY}\", kRows, sizeof kRows / sizeof kRows[0] - 1};\n"
"}  // namespace plat::detail\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
