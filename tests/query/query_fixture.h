// Shared fixture of the query tests: a real kernel handle with its heaps
// and error service, the keyword table, and readers of the error stack and
// of a query tree in a compact form.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druh.h"
#include "kernel/kernel_handle.h"
#include "platform/core/errors.h"
#include "query/drp.h"
#include "support/kernel_fixture.h"

namespace query_test {

class QueryTest : public support::KernelTest {
 protected:
  DruhTable* keywords = nullptr;  // the 19 keywords

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::KernelTest::SetUp());
    ASSERT_EQ(drpmkeywords(kh_, &keywords), 0);
    drueclear(kh_);
  }
  void TearDown() override {
    drphdestroy(&keywords, kh_);
    support::KernelTest::TearDown();
  }

  // The error stack, oldest first: "N" per entry, "N@line:col" for entries
  // whose text names a line and a column.
  std::string errors() const {
    std::string out;
    for (int i = 1; i <= kh_->errors->count(); ++i) {
      char text[512];
      kh_->errors->text(i, text, sizeof text);
      std::string item = std::to_string(kh_->errors->number(i));
      const char* at = std::strstr(text, "line ");
      unsigned line = 0, column = 0;
      if (at != nullptr && std::sscanf(at, "line %u, column %u", &line, &column) == 2)
        item += "@" + std::to_string(line) + ":" + std::to_string(column);
      out += (out.empty() ? "" : " ") + item;
    }
    return out;
  }
};

// The tree under node i in a compact form: words as their text with the
// modifier marks $ ? ! ^ in front ("w:" for a wildcard word), brackets for a
// bracketed node, operators as NAME(children), numbers after "=".
inline std::string tree(DrpBlock* b, std::int32_t i) {
  if (i == 0) return "-";
  const DrpNode& n = *drpnode(b, i);
  std::string s;
  if (n.flags & kDrpModStem) s += "$";
  if (n.flags & kDrpModFuzzy) s += "?";
  if (n.flags & kDrpModSoundex) s += "!";
  if (n.flags & kDrpModThemeNoExp) s += "^";
  if (n.flags & kDrpModWildcard) s += "w:";
  const char* text = drptext(b, n.text);
  switch (n.type) {
    case kDrpNodeWord:
    case kDrpNodeParamWord: s += text; break;
    case kDrpNodeWeight:
    case kDrpNodeThreshold:
    case kDrpNodeMaxDoc: s += std::string(drptname(n.type)) + "=" + std::to_string(n.value); break;
    case kDrpNodeFirstDoc: s += "FIRST_DOC=" + std::to_string(n.value) + "-" + std::to_string(n.value2); break;
    case kDrpNodeThes: s += "THES" + std::to_string(n.value); break;
    case kDrpNodeParamList: s += "PARAMS"; break;
    case kDrpNodeParamPhrase: s += "PP"; break;
    case kDrpNodeExecute: s += std::string("EXECUTE ") + text; break;
    case kDrpNodeSqe: s += std::string("SQE ") + text; break;
    default: s += drptname(n.type); break;
  }
  if (n.children > 0) {
    s += "(";
    int k = 0;
    for (std::int32_t c = n.first_child; c != 0 && k < n.children; c = drpnode(b, c)->next, ++k)
      s += (k ? "," : "") + tree(b, c);
    s += ")";
  }
  if (n.flags & kDrpModBracketed) s = "[" + s + "]";
  return s;
}

}  // namespace query_test
