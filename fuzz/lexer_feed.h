// What the lexer fuzz targets share: a filter over one text in memory that
// hands it out as one document, in reads of at most `chunk` bytes, and a
// token as they compare them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/drdobj.h"
#include "lexer/drlfilter.h"

namespace lexerfeed {

// One token as compared.
struct Tok {
  int type;
  std::string text;
  std::int32_t offset;
  int span;
  bool operator==(const Tok& o) const {
    return type == o.type && text == o.text && offset == o.offset && span == o.span;
  }
};

struct Feed {
  DrlFilter head;
  const char* text = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::int32_t chunk = 8192;
  bool given = false;  // next has handed out the document
};

inline Feed* feed_of(void* f) { return static_cast<Feed*>(f); }

// The run's filter.
inline Feed feed;

inline void set_up_feed() {
  feed.head = DrlFilter{};
  feed.head.head = DrdTemplate{kDrdClassFilter, 1, nullptr};
  feed.head.count = [](void*, std::int32_t* n) {
    *n = 1;
    return 0;
  };
  feed.head.next = [](void* f, std::int32_t* opcode, char* key) {
    Feed* d = feed_of(f);
    if (d->given) return 2;
    d->given = true;
    *opcode = 1;
    std::strcpy(key, "K");
    return 0;
  };
  feed.head.read = [](void* f, char* buf, std::int32_t size, std::int32_t* count) {
    Feed* d = feed_of(f);
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), static_cast<std::size_t>(d->chunk));
    n = std::min(n, d->size - d->at);
    *count = static_cast<std::int32_t>(n);
    if (n == 0) return 2;
    std::memcpy(buf, d->text + d->at, n);
    d->at += n;
    return 0;
  };
}

// Makes `text` the document the filter hands out next.
inline void load(const char* text, std::size_t size, std::int32_t chunk) {
  feed.text = text;
  feed.size = size;
  feed.at = 0;
  feed.chunk = chunk;
  feed.given = false;
}

}  // namespace lexerfeed
