// Helpers of the HTML renderer and filter tests: texts held in virtual
// files, a datastore double that serves one text and reports a current URL,
// and a writer that collects what it is given.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "document/drga.h"
#include "document/drsx.h"
#include "kernel/drdobj.h"
#include "kernel/druvf.h"

namespace drghtest {

// A datastore double: serves `text` through read, seek and tell (slots 5
// to 7) and hands out `docs` documents through next (slot 4); `url` is its
// current URL.
struct TextSource {
  DrdTemplate tmpl{kDrdClassDatastore, 1, nullptr};
  void* open = nullptr;
  void* opendml = nullptr;
  void* openkeys = nullptr;
  DrsxCount count = &TextSource::do_count;
  DrsxNext next = &TextSource::do_next;
  DrsxRead read = &TextSource::do_read;
  DrsxSeek seek = &TextSource::do_seek;
  DrsxTell tell = &TextSource::do_tell;
  void* close = nullptr;
  void* free = nullptr;
  std::string text;
  std::string url;
  std::int32_t pos = 0;
  int docs = 1;

  static int do_count(void* o, std::int32_t* n) {
    *n = static_cast<TextSource*>(o)->docs;
    return 0;
  }
  static int do_next(void* o, std::int32_t* op, char* key) {
    auto* s = static_cast<TextSource*>(o);
    if (s->docs-- <= 0) {
      *op = kDrsxOpEnd;
      return 2;
    }
    *op = kDrsxOpInsert;
    std::strcpy(key, "k1");
    s->pos = 0;
    return 0;
  }
  static int do_read(void* o, char* buf, std::int32_t size, std::int32_t* n) {
    auto* s = static_cast<TextSource*>(o);
    *n = std::max(0, std::min(size, static_cast<std::int32_t>(s->text.size()) - s->pos));
    std::memcpy(buf, s->text.data() + s->pos, static_cast<std::size_t>(*n));
    s->pos += *n;
    return size >= 1 && *n == 0 ? 2 : 0;
  }
  static int do_seek(void* o, std::int32_t off, std::int32_t origin) {
    auto* s = static_cast<TextSource*>(o);
    s->pos = origin == 0 ? off : s->pos + off;
    return 0;
  }
  static int do_tell(void* o, std::int32_t* pos) {
    *pos = static_cast<TextSource*>(o)->pos;
    return 0;
  }
  // The current URL of a double (the reader the renderer is given).
  static const char* current_url(void* o) {
    auto* s = static_cast<TextSource*>(o);
    return s->url.empty() ? nullptr : s->url.c_str();
  }
};

// A writer that collects what it is given.
struct Collect {
  DrgWriter head{{0, 0, nullptr}, nullptr, &Collect::append};
  std::string out;
  static int append(DrgWriter* w, const char* p, std::int32_t n) {
    reinterpret_cast<Collect*>(w)->out.append(p, static_cast<std::size_t>(n));
    return 0;
  }
};

// A block-chain virtual file holding `text`, open for reading.
inline void hold(Druvf* vf, KernelHandle* kh, const std::string& text) {
  druvfinit(vf, kh, kh->session_heap, nullptr);
  druvfopen(vf, kDruvfWrite);
  for (std::size_t at = 0; at < text.size(); at += kDruvfMaxCount) {
    const std::size_t n = std::min<std::size_t>(kDruvfMaxCount, text.size() - at);
    druvfwrite(vf, text.data() + at, static_cast<std::int32_t>(n));
  }
  druvfclose(vf);
  druvfopen(vf, kDruvfRead);
}

// What a virtual file holds, read from its start; it is closed after.
inline std::string contents(Druvf* vf) {
  druvfclose(vf);
  druvfopen(vf, kDruvfRead);
  std::string out;
  char buf[4096];
  int n = 0;
  while ((n = druvfread(vf, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  druvfclose(vf);
  return out;
}

}  // namespace drghtest
