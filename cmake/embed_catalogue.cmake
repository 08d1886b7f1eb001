# Turns a message catalogue (data/messages/NAME.msg) into a C++ source that
# holds its lines as a sorted table, so the program never runs without its
# messages.  Invoked at build time as
#   cmake -DIN=<file.msg> -DOUT=<file.cc> -DNAME=<facility> -P embed_catalogue.cmake
# Catalogue lines: "NNNNN<TAB>template"; '#' starts a comment line; blank
# lines are skipped.  Numbers must be unique.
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
"extern const CatalogueRow kCatalogue_${NAME}[];\n"
"extern const std::size_t kCatalogue_${NAME}_size;\n"
"const CatalogueRow kCatalogue_${NAME}[] = {\n${rows}  {-1, nullptr}\n};\n"
"const std::size_t kCatalogue_${NAME}_size = sizeof kCatalogue_${NAME} / sizeof kCatalogue_${NAME}[0] - 1;\n"
"}  // namespace plat::detail\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
