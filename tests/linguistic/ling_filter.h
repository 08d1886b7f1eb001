// A filter object over a text in memory, for the tests of the writers:
// the filter layout (template, then the operation slots) with read (slot 3)
// and seek (slot 4) filled, the sizes each read asked for recorded, and a
// failing answer to set for either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/drdobj.h"

namespace lingtest {

struct TextFilter {
  DrdTemplate tmpl{kDrdClassFilter, 1, nullptr};
  void (*slots[11])() = {};
  std::string text;
  std::size_t pos = 0;
  int seek_rc = 0, read_rc = 0;     // answers of seek and read (0: they work)
  std::vector<std::int32_t> asked;  // the size of every read

  static int read(void* f, char* buf, std::int32_t size, std::int32_t* count) {
    auto* t = static_cast<TextFilter*>(f);
    t->asked.push_back(size);
    if (t->read_rc != 0) return t->read_rc;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), t->text.size() - t->pos);
    std::memcpy(buf, t->text.data() + t->pos, n);
    t->pos += n;
    *count = static_cast<std::int32_t>(n);
    return 0;
  }
  static int seek(void* f, std::int32_t offset, std::int32_t) {
    auto* t = static_cast<TextFilter*>(f);
    if (t->seek_rc != 0) return t->seek_rc;
    t->pos = std::min<std::size_t>(static_cast<std::size_t>(offset), t->text.size());
    return 0;
  }
  explicit TextFilter(std::string s) : text(std::move(s)) {
    slots[3] = reinterpret_cast<void (*)()>(&TextFilter::read);
    slots[4] = reinterpret_cast<void (*)()>(&TextFilter::seek);
  }
};
static_assert(offsetof(TextFilter, slots) == sizeof(DrdTemplate));

}  // namespace lingtest
