// libFuzzer target: the restart condition of a resumed run, made from the
// index log's rows (the first and last document keys that the population
// rows delivered).  The log's values go into the statement as literals,
// so whatever they hold must stay literals.
//
// The first byte of an input picks the number of key columns (bits 0 and
// 1: 1 to 4), a numeric key (bit 2) and the part (bit 3: the range of one
// row, else the condition above the lowest last document).  The rest is
// the first key, a NUL, the last key, cut as the fetch cuts them (64 and
// 256 bytes).
//
// The condition is made with the values and again with placeholders in
// their places; the database layer's own tokenizer must find the same
// tokens in both, each placeholder's literal standing where a value's
// literal stands and holding exactly that value.  A value that moves a
// token, ends a literal early or starts a comment aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/drsx.h"
#include "fuzz_support.h"
#include "kernel/drue.h"
#include "platform/db/translator/translate_lex.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle
DrsxStore* ds = nullptr;     // the datastore record: key names and type only

[[noreturn]] void wrong(const std::string& what, const std::string& cond) {
  std::fprintf(stderr, "restart condition: %s\n%s\n", what.c_str(), cond.c_str());
  std::abort();
}

// The part the mode asks for; 0 or 1 as the routine answers.
int part(bool range, const std::string& first, const std::string& last, std::string* cond) {
  cond->clear();
  return range ? drsxrestrange(ds, first.c_str(), last.c_str(), cond) : drsxrestlast(ds, last.c_str(), cond);
}

// A key of `n` values `prefix`0, `prefix`1, ... (numbers from `base` for a
// numeric key), as the log holds a composite key.
std::string placeholders(int n, const std::string& prefix, int base, bool numeric,
                         std::map<std::string, std::string>* to, const std::vector<std::string>& real) {
  std::string key;
  for (int i = 0; i < n; ++i) {
    const std::string p = numeric ? std::to_string(base + i) : prefix + std::to_string(i);
    (*to)[p] = i < static_cast<int>(real.size()) ? real[static_cast<std::size_t>(i)] : "";
    key += (i > 0 ? "," : "") + p;
  }
  return key;
}

// The values of a key as the routines take it apart.
std::vector<std::string> values(const std::string& key) {
  if (ds->nkeycols == 1) return {key};
  char v[kDrsxMaxKeys][kDrsxNameSize];
  int n = 0;
  if (drsxkeysplit(ds, key.c_str(), v, &n) != 0) return {};
  return std::vector<std::string>(v, v + n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  ds = static_cast<DrsxStore*>(std::calloc(1, sizeof(DrsxStore)));
  ds->kh = kh;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const int nkeys = 1 + (mode & 3);
  const bool numeric = (mode & 4) != 0;
  const bool range = (mode & 8) != 0;
  ds->nkeycols = static_cast<std::uint16_t>(nkeys);
  ds->keytype = numeric ? 2 : 1;
  std::string cols;
  for (int i = 0; i < nkeys; ++i) {
    std::snprintf(ds->keyname[i], kDrsxNameSize, "K%d", i + 1);
    cols += (i > 0 ? "," : "") + std::string(ds->keyname[i]);
  }
  std::snprintf(ds->keycols, kDrsxKeySize, "%s", cols.c_str());

  const char* text = reinterpret_cast<const char*>(data) + 1;
  const std::size_t n = size - 1;
  const std::size_t cut = strnlen(text, n);
  std::string first(text, std::min<std::size_t>(cut, 64));
  std::string last;
  if (cut < n) {
    const char* rest = text + cut + 1;
    last.assign(rest, std::min<std::size_t>(strnlen(rest, n - cut - 1), 256));
  }

  std::string cond;
  const int before = druecount(kh);
  const int rc = part(range, first, last, &cond);
  if (rc == 1) {
    if (druecount(kh) == before) wrong("a refused value pushed nothing", first + " / " + last);
    fuzzsupport::reset(kh);
    return 0;
  }
  if (rc != 0) wrong("an answer other than 0 or 1", cond);
  // A last document of " " is the log's null: no condition.
  if (!range && !last.empty() && last[0] == ' ') {
    if (!cond.empty()) wrong("a null last document gave a condition", cond);
    fuzzsupport::reset(kh);
    return 0;
  }

  // The same part with placeholders for the values.
  std::map<std::string, std::string> to;
  const std::vector<std::string> fv = values(first), lv = values(last);
  const int nf = static_cast<int>(fv.size()), nl = static_cast<int>(lv.size());
  const std::string pf = nkeys == 1 ? (numeric ? "900001" : "F0") : placeholders(nf, "F", 900001, false, &to, fv);
  const std::string pl = nkeys == 1 ? (numeric ? "800001" : "L0") : placeholders(nl, "L", 800001, false, &to, lv);
  if (nkeys == 1) {
    to[pf] = first;
    to[pl] = last;
  }
  std::string model;
  if (part(range, pf, pl, &model) != 0) wrong("the placeholders were refused", pf + " / " + pl);

  std::vector<vdb::Token> got, want;
  if (!vdb::significant_tokens(cond, &got)) wrong("the condition does not lex", cond);
  if (!vdb::significant_tokens(model, &want)) wrong("the model does not lex", model);
  std::size_t g = 0;
  for (const vdb::Token& w : want) {
    if (g >= got.size()) wrong("the condition ends early", cond);
    auto value = to.find(w.kind == vdb::Token::kString ? vdb::string_value(w) : std::string(w.text));
    const bool literal = (w.kind == vdb::Token::kString || w.kind == vdb::Token::kNumber) && value != to.end();
    if (!literal) {
      if (got[g].kind != w.kind || got[g].text != w.text) wrong("a token moved", cond);
      ++g;
      continue;
    }
    if (w.kind == vdb::Token::kString) {
      if (got[g].kind != vdb::Token::kString || vdb::string_value(got[g]) != value->second)
        wrong("a text literal does not hold its value", cond);
      ++g;
      continue;
    }
    // A number: an optional sign, then the number, together the value.
    std::string number;
    if (got[g].kind == vdb::Token::kOp && (got[g].text == "+" || got[g].text == "-")) number = got[g++].text;
    if (g >= got.size() || got[g].kind != vdb::Token::kNumber) wrong("a numeric literal is no number", cond);
    number += got[g++].text;
    if (number != value->second) wrong("a numeric literal does not hold its value", cond);
  }
  if (g != got.size()) wrong("the condition has more tokens", cond);
  fuzzsupport::reset(kh);
  return 0;
}
