// Error service: the error stack, facilities, texts of entries and the
// frame stack.
//
// Entries keep copies of their arguments (Stored below): a text argument
// keeps its own std::string, an address argument keeps the value it pointed
// at.  When an entry's text is wanted, typed arguments pointing into those
// copies are made and handed to the formatter with the catalogue template.
#include "platform/core/errors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core/catalogue.h"
#include "platform/core/formatter.h"
#include "platform/core/heap.h"
#include "platform/core/number.h"

namespace plat {

struct Facility {
  std::string product;    // product name ("ZYN73")
  std::string name;       // facility name ("DRG")
  std::string catalogue;  // catalogue facility: the name upper-cased
  int n1;                 // first number given at registration
  int n2;                 // second number given at registration
  bool released;          // released by its owner; kept for old entries
};

namespace {

// A copied typed argument.
struct Stored {
  int code;           // type code
  bool null;          // the caller passed a null address
  std::int32_t i32;   // codes 1, 5, 8, and the length of code 30
  std::uint16_t u16;  // code 4
  std::int16_t s16;   // code 7
  std::uint32_t u32;  // codes 13, 15
  double d;           // code 20
  Number num;         // codes 12, 36
  const void* addr;   // code 23
  std::string text;   // codes 25, 30

  // A typed argument that reads this copy.
  Arg view() const {
    if (code == kArgInt) return arg_int(i32);
    if (code == kArgAddr) return arg_addr(addr);
    if (null) return Arg{code, 0, nullptr, nullptr};
    switch (code) {
      case kArgU16Ptr: return Arg{code, 0, &u16, nullptr};
      case kArgS16Ptr: return Arg{code, 0, &s16, nullptr};
      case kArgS32PtrId:
      case kArgS32Ptr: return Arg{code, 0, &i32, nullptr};
      case kArgU32Ptr13:
      case kArgU32Ptr: return Arg{code, 0, &u32, nullptr};
      case kArgDblPtr: return Arg{code, 0, &d, nullptr};
      case kArgNumPtr:
      case kArgNumPtr36: return Arg{code, 0, &num, nullptr};
      case kArgText: return Arg{code, 0, text.c_str(), nullptr};
      case kArgTextLen: return Arg{code, 0, text.c_str(), &i32};
      default: return Arg{code, 0, nullptr, nullptr};
    }
  }
};

Stored capture(const Arg& a) {
  Stored s{};
  s.code = a.code;
  if (a.code == kArgInt) {
    s.i32 = a.value;
    return s;
  }
  if (a.code == kArgAddr) {
    s.addr = a.ptr;
    return s;
  }
  if (a.ptr == nullptr) {
    s.null = true;
    return s;
  }
  switch (a.code) {
    case kArgU16Ptr: s.u16 = *static_cast<const std::uint16_t*>(a.ptr); break;
    case kArgS16Ptr: s.s16 = *static_cast<const std::int16_t*>(a.ptr); break;
    case kArgS32PtrId:
    case kArgS32Ptr: s.i32 = *static_cast<const std::int32_t*>(a.ptr); break;
    case kArgU32Ptr13:
    case kArgU32Ptr: s.u32 = *static_cast<const std::uint32_t*>(a.ptr); break;
    case kArgDblPtr: s.d = *static_cast<const double*>(a.ptr); break;
    case kArgNumPtr:
    case kArgNumPtr36: s.num = *static_cast<const Number*>(a.ptr); break;
    case kArgText: s.text = static_cast<const char*>(a.ptr); break;
    case kArgTextLen: {
      const char* t = static_cast<const char*>(a.ptr);
      std::size_t n = a.len ? (*a.len > 0 ? static_cast<std::size_t>(*a.len) : 0) : std::strlen(t);
      const void* nul = std::memchr(t, '\0', n);
      if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - t);
      s.text.assign(t, n);
      s.i32 = static_cast<std::int32_t>(n);
      break;
    }
    default:
      s.null = true;  // unknown code: kept, rendered as the formatter sees fit
      break;
  }
  return s;
}

// One entry of the stack.
struct Entry {
  Facility* facility;        // facility of the entry (null: none registered)
  int number;                // message number
  int kind;                  // 0 internal, 1 warning, 2 error, 3 severe
  bool internal;             // pushed as an internal error
  std::vector<Stored> args;  // copied arguments
};

// Formats `tmpl` with `args`, growing the buffer while the result does not
// fit.  False when the template cannot be filled.
bool fill(const char* tmpl, ArgList args, std::string* out) {
  for (std::size_t size = 1024; size <= (1u << 20); size *= 4) {
    std::vector<char> buf(size);
    int n = format(buf.data(), buf.size(), tmpl, args);
    if (n >= 0) {
      out->assign(buf.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (n != kFmtNoRoom) return false;
  }
  return false;
}

// "no message text; arguments: a, b" for `views`: what an entry shows
// when its number has no text or its template does not suit the
// arguments, so nothing is lost.
std::string untold(ArgList views) {
  std::string body = "no message text";
  for (std::size_t i = 0; i < views.size(); ++i) {
    std::string one;
    if (!fill("%s", ArgList(&views[i], 1), &one)) one = "?";
    body += i == 0 ? "; arguments: " : ", ";
    body += one;
  }
  return body;
}

// The argument numbers that `tmpl` refers to ("%(n)"), as bits 1 << n.
unsigned long long referred(const std::string& tmpl) {
  unsigned long long bits = 0;
  for (std::size_t at = tmpl.find("%("); at != std::string::npos; at = tmpl.find("%(", at + 2)) {
    if (at > 0 && tmpl[at - 1] == '%') continue;  // "%%(" is text
    std::size_t n = 0;
    std::size_t i = at + 2;
    for (; i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9' && n < 64; ++i)
      n = n * 10 + static_cast<std::size_t>(tmpl[i] - '0');
    if (i < tmpl.size() && tmpl[i] == ')' && n < 64) bits |= 1ull << n;
  }
  return bits;
}

// The body of an internal error (see errors.h, set_show_source).  Its
// arguments are the source, the line and the values the caller gave (at
// most five).  The template names values as %(3) to %(7); it is cut before
// any mention of the source or the line (%(1), %(2)), which the text
// places itself: ", in <source>, line <N>" while the source is shown.
// The values the template does not name follow as ": [a] [b]".
std::string internal_body(const char* tmpl, ArgList views, bool show_source) {
  constexpr std::size_t kHead = 2;    // source and line
  constexpr std::size_t kValues = 5;  // values an internal error can carry
  std::string t = tmpl;
  std::size_t cut = std::string::npos;
  for (const char* mark : {"%(1)", "%(2)"}) cut = std::min(cut, t.find(mark));
  if (cut != std::string::npos) {
    // The words and punctuation that led to the source go with it
    // ("..., in %(1)s", "...: %(1)s", "... (%(1)s").
    t.erase(cut);
    for (;;) {
      while (!t.empty() && std::strchr(" ,:;([", t.back()) != nullptr) t.pop_back();
      if (t.size() < 3 || t.compare(t.size() - 3, 3, " in") != 0) break;
      t.erase(t.size() - 3);
    }
  }
  // Every value the template may name is there: the ones not given are
  // empty texts.
  std::vector<Arg> all(views.begin(), views.end());
  while (all.size() < kHead + kValues) all.push_back(arg_text(""));
  std::string body;
  if (!fill(t.c_str(), all, &body)) return untold(views);
  if (show_source && views.size() >= kHead) {
    std::string where;
    if (fill(", in %(1)s, line %(2)s", views.first(kHead), &where)) body += where;
  }
  const unsigned long long named = referred(t);
  const char* joint = ": ";
  for (std::size_t i = kHead; i < views.size(); ++i) {
    if (named & (1ull << (i + 1))) continue;
    std::string one;
    if (!fill("[%s]", ArgList(&views[i], 1), &one)) one = "[?]";
    body += joint;
    body += one;
    joint = " ";
  }
  return body;
}

// The composed text of an entry: "FAC-NNNNN: text".
std::string compose(const Entry& e, bool show_source) {
  const char* prefix = e.facility ? e.facility->catalogue.c_str() : "ERR";
  char head[64];
  std::snprintf(head, sizeof head, "%s-%05d: ", prefix, e.number);
  std::vector<Arg> views;
  views.reserve(e.args.size());
  for (const Stored& s : e.args) views.push_back(s.view());
  const char* tmpl = e.facility ? catalogue_template(prefix, e.number) : nullptr;
  if (e.internal) {
    if (tmpl != nullptr) return head + internal_body(tmpl, views, show_source);
    // No text: the values, and the source only while it is shown.
    const std::size_t from = show_source ? 0 : std::min<std::size_t>(2, views.size());
    return head + untold(ArgList(views).subspan(from));
  }
  std::string body;
  if (tmpl == nullptr || !fill(tmpl, views, &body)) body = untold(views);
  return head + body;
}

int copy_out(const std::string& s, char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return -1;
  std::size_t n = std::min(s.size(), size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

struct ErrorService::Impl {
  std::vector<std::unique_ptr<Facility>> facilities;  // every facility registered
  std::vector<Entry> entries;                         // the stack, oldest first
  std::vector<int> frames;                            // registered frame ids, innermost last
  int next_frame_id = 0;                              // last frame id handed out
  long caught = 0;                                    // unwinds caught
  bool show_source = false;                           // internal errors name their source and line

  const Entry* entry(int i) const {
    if (i < 1 || static_cast<std::size_t>(i) > entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(i) - 1];
  }

  int add(Facility* f, int number, int kind, bool internal, ArgList args) {
    try {
      Entry e{f, number, kind, internal, {}};
      e.args.reserve(args.size());
      for (const Arg& a : args) e.args.push_back(capture(a));
      entries.push_back(std::move(e));
      return 0;
    } catch (const std::bad_alloc&) {
      return 1;
    }
  }
};

ErrorService::ErrorService() : impl_(std::make_unique<Impl>()) {}

ErrorService::~ErrorService() = default;

Facility* ErrorService::register_facility(const char* product, const char* name, int n1, int n2) {
  if (product == nullptr || name == nullptr || HeapManager::inject_failure()) return nullptr;
  // A facility registered again (the parse engine registers its own for
  // every run) reuses its record, so a long session does not pile them up.
  for (const auto& f : impl_->facilities) {
    if (f->product == product && f->name == name && f->n1 == n1 && f->n2 == n2) {
      f->released = false;
      return f.get();
    }
  }
  try {
    auto f = std::make_unique<Facility>(Facility{product, name, name, n1, n2, false});
    for (char& c : f->catalogue) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    impl_->facilities.push_back(std::move(f));
    return impl_->facilities.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int ErrorService::release_facility(Facility* facility) {
  if (facility == nullptr) return 1;
  facility->released = true;
  return 0;
}

int ErrorService::push(Facility* facility, int number, int kind, ArgList args) {
  return impl_->add(facility, number, kind, false, args);
}

int ErrorService::push_internal(Facility* facility, int number, int kind, ArgList args) {
  return impl_->add(facility, number, kind, true, args);
}

void ErrorService::push_and_unwind(Facility* facility, int number, int kind, ArgList args) {
  impl_->add(facility, number, kind, false, args);
  throw ErrorUnwind{};
}

int ErrorService::push_inline(int number, int kind, Facility* facility) {
  if (facility == nullptr && !impl_->facilities.empty()) facility = impl_->facilities.front().get();
  return impl_->add(facility, number, kind, false, ArgList());
}

void ErrorService::set_show_source(bool on) { impl_->show_source = on; }

bool ErrorService::show_source() const { return impl_->show_source; }

int ErrorService::count() const { return static_cast<int>(impl_->entries.size()); }

int ErrorService::number(int i) const {
  const Entry* e = impl_->entry(i);
  return e ? e->number : -1;
}

int ErrorService::kind(int i) const {
  const Entry* e = impl_->entry(i);
  return e ? e->kind : -1;
}

int ErrorService::text(int i, char* buf, std::size_t size) const {
  const Entry* e = impl_->entry(i);
  if (e == nullptr) return -1;
  try {
    return copy_out(compose(*e, impl_->show_source), buf, size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int ErrorService::product_name(int i, char* buf, std::size_t size) const {
  const Entry* e = impl_->entry(i);
  if (e == nullptr) return -1;
  return copy_out(e->facility ? e->facility->product : std::string(), buf, size);
}

int ErrorService::facility_name(int i, char* buf, std::size_t size) const {
  const Entry* e = impl_->entry(i);
  if (e == nullptr) return -1;
  return copy_out(e->facility ? e->facility->name : std::string(), buf, size);
}

int ErrorService::remove_newest() {
  if (impl_->entries.empty()) return 1;
  impl_->entries.pop_back();
  return 0;
}

void ErrorService::clear() { impl_->entries.clear(); }

int ErrorService::push_frame() {
  int id = ++impl_->next_frame_id;
  impl_->frames.push_back(id);
  return id;
}

int ErrorService::pop_frame(int id) {
  auto& fr = impl_->frames;
  auto it = std::find(fr.begin(), fr.end(), id);
  if (it == fr.end()) return 1;  // not registered (already popped)
  bool balanced = (it + 1 == fr.end());
  fr.erase(it, fr.end());
  if (balanced) return 0;
  push_inline(kUnbalancedFrame, kKindError);
  return 1;
}

int ErrorService::innermost_frame() const { return impl_->frames.empty() ? 0 : impl_->frames.back(); }

void ErrorService::caught() { ++impl_->caught; }

long ErrorService::caught_count() const { return impl_->caught; }

void ErrorService::pass_on() { throw ErrorUnwind{}; }

}  // namespace plat
