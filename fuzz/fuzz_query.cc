// libFuzzer target: the text-query parser (lexer, table-driven parse
// engine, semantic actions) and the tree printer over what it built.
//
// The first byte of an input picks the theme mode and whether the query is
// parsed into a block of its own or into one that already holds a parse;
// the rest is the query text.  A query the grammar refuses must fail with
// its error pushed, never crash or read past the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drum.h"
#include "query/drp.h"

namespace {

KernelHandle* kh = nullptr;          // the run's kernel handle
DruhTable* keywords = nullptr;       // the query language's keyword table
std::vector<char> printed(1 << 20);  // room for the printed tree

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int theme = mode & 1;
  // The keyword table lives in the request heap, which every input ends by
  // throwing away.
  if (drpmkeywords(kh, &keywords) != 0) fuzzsupport::die("query keywords");
  DrpBlock* block = nullptr;
  if (mode & 2) {
    // A block that holds an earlier parse, as a stored query's does.
    if (drpmparse(kh, &block, "", "first & second", keywords, 1, theme) != 0)
      fuzzsupport::die("parse of the first query");
  }
  const int rc = drpmparse(kh, &block, "", text.c_str(), keywords, block == nullptr ? 1 : 0, theme);
  if (rc == 0 && block != nullptr) drptprint(kh, block, printed.data(), printed.size());
  keywords = nullptr;
  fuzzsupport::reset(kh);
  return 0;
}
