// Session languages: the language and territory tables, the interned
// language handles and the routines that find them from NLS_LANG.
//
// A language handle is fully described by its three parts, and every part
// comes from a small fixed table, so the runtime builds one handle for every
// combination at first use and hands out pointers to them.  Handles are
// therefore immutable, never freed and shared by all threads; finding one is
// a parse and three table look-ups.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nls/nls_tables_internal.h"

namespace lang::detail {
namespace {

// Territories with their single-byte decimal point and group separator.  The
// separators are bytes a byte-wise number scanner can use (a blank or a
// multi-byte space would never be read as part of a number).
constexpr Territory kTerritories[] = {
    {"AMERICA", '.', ','},         // 0
    {"UNITED KINGDOM", '.', ','},  // 1
    {"FRANCE", ',', '.'},          // 2
    {"GERMANY", ',', '.'},         // 3
    {"SPAIN", ',', '.'},           // 4
    {"ITALY", ',', '.'},           // 5
    {"JAPAN", '.', ','},           // 6
    {"KOREA", '.', ','},           // 7
    {"CHINA", '.', ','},           // 8
    {"TAIWAN", '.', ','},          // 9
};
constexpr size_t kTerritoryCount = std::size(kTerritories);

// Languages with the index of their own territory and whether their writing
// has letter case (1) or not (2).
constexpr Language kLanguages[] = {
    {"AMERICAN", 0, 1},
    {"ENGLISH", 1, 1},
    {"FRENCH", 2, 1},
    {"GERMAN", 3, 1},
    {"SPANISH", 4, 1},
    {"ITALIAN", 5, 1},
    {"JAPANESE", 6, 2},
    {"KOREAN", 7, 2},
    {"SIMPLIFIED CHINESE", 8, 2},
    {"TRADITIONAL CHINESE", 9, 2},
};
constexpr size_t kLanguageCount = std::size(kLanguages);

// The default handle is AMERICAN_AMERICA.WE8ISO8859P1.
constexpr size_t kDefaultLanguage = 0;
constexpr size_t kDefaultTerritory = 0;

// Every combination of language, territory and set, in that order.
struct HandleTable {
  std::vector<Handle> handles;  // (language * territories + territory) * sets + set
  size_t sets;                  // number of character sets
};

const HandleTable& handle_table() {
  static const HandleTable* built = [] {
    auto* t = new HandleTable{};  // lives for the whole process
    size_t nsets = 0;
    const Charset* sets = charset_table(&nsets);
    t->sets = nsets;
    t->handles.reserve(kLanguageCount * kTerritoryCount * nsets);
    for (const Language& l : kLanguages)
      for (const Territory& r : kTerritories)
        for (size_t s = 0; s < nsets; ++s)
          t->handles.push_back(Handle{&l, &r, &sets[s], sets[s].property, sets[s].classes, sets[s].upper,
                                      r.decimal_point, r.group_separator});
    return t;
  }();
  return *built;
}

const Handle* handle_of(size_t language, size_t territory, size_t set) {
  const HandleTable& t = handle_table();
  charset_ready(set);  // the handle's class and upper-case tables
  return &t.handles[(language * kTerritoryCount + territory) * t.sets + set];
}

// Index of `name` among the names of a table, or -1.
template <class Row, size_t N>
long find_name(const Row (&rows)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (name == rows[i].name) return static_cast<long>(i);
  return -1;
}

void set_status(Area* area, int status) {
  if (area) area->status = status;
}

}  // namespace

const Language* language_table(size_t* count) {
  if (count) *count = kLanguageCount;
  return kLanguages;
}

const Territory* territory_table(size_t* count) {
  if (count) *count = kTerritoryCount;
  return kTerritories;
}

}  // namespace lang::detail

namespace lang {

const Handle* resolve(const Handle* h) { return h ? h : langdefault(); }

}  // namespace lang

using lang::detail::set_status;

int langinit(lang::Area* area, int, int, int) {
  if (area) {
    area->status = lang::kOk;
    area->current = nullptr;
  }
  return 0;
}

const lang::Handle* langdefault() {
  return lang::detail::handle_of(lang::detail::kDefaultLanguage, lang::detail::kDefaultTerritory,
                                 lang::detail::kDefaultCharset);
}

// LANGUAGE_TERRITORY.CHARSET: the language runs to the first '_' (or to the
// last '.', or to the end), the set follows the last '.', the territory lies
// between.  Empty parts take the defaults.
const lang::Handle* langfind(const char* nls_lang, lang::Area* area) {
  using namespace lang::detail;
  std::string_view text = nls_lang ? nls_lang : "";
  size_t dot = text.rfind('.');
  std::string_view head = dot == std::string_view::npos ? text : text.substr(0, dot);
  std::string_view set = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  size_t bar = head.find('_');
  std::string_view language = bar == std::string_view::npos ? head : head.substr(0, bar);
  std::string_view territory = bar == std::string_view::npos ? std::string_view{} : head.substr(bar + 1);

  long l = language.empty() ? static_cast<long>(kDefaultLanguage) : find_name(kLanguages, language);
  if (l < 0) {
    set_status(area, lang::kBadLanguage);
    return nullptr;
  }
  long r = territory.empty() ? kLanguages[l].territory : find_name(kTerritories, territory);
  if (r < 0) {
    set_status(area, lang::kBadTerritory);
    return nullptr;
  }
  long s = kDefaultCharset;
  if (!set.empty()) {
    // Set names are looked up as NUL-terminated texts.
    char name[64];
    if (set.size() >= sizeof name) {
      set_status(area, lang::kBadCharset);
      return nullptr;
    }
    std::memcpy(name, set.data(), set.size());
    name[set.size()] = '\0';
    const lang::Charset* cs = langcsfind(name);
    if (!cs) {
      set_status(area, lang::kBadCharset);
      return nullptr;
    }
    s = cs->index;
  }
  set_status(area, lang::kOk);
  return handle_of(static_cast<size_t>(l), static_cast<size_t>(r), static_cast<size_t>(s));
}

const lang::Handle* langenv(lang::Area* area) {
  const char* value = std::getenv("NLS_LANG");
  if (!value || !*value) {
    set_status(area, lang::kNotSet);
    return nullptr;
  }
  return langfind(value, area);
}

const lang::Handle* langcurrent(lang::Area* area, const lang::Handle* h) {
  const lang::Handle* in_effect = lang::resolve(h);
  if (area) area->current = in_effect;
  return in_effect;
}

const lang::Charset* langcsget(const lang::Handle* h) { return lang::resolve(h)->charset; }

int langcsid(const lang::Handle* h) { return lang::resolve(h)->charset->id; }

// Copy `text` into buf, cut to size - 1 bytes (names are ASCII, so a cut
// never splits a character); returns the bytes written.
static int copy_name(std::string_view text, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

int langcsname(const lang::Handle* h, char* buf, size_t size, lang::Area*) {
  return copy_name(lang::resolve(h)->charset->name, buf, size);
}

int langname(const lang::Handle* h, char* buf, size_t size) {
  const lang::Handle* hd = lang::resolve(h);
  std::string full = std::string(hd->language->name) + "_" + hd->territory->name + "." + hd->charset->name;
  return copy_name(full, buf, size);
}

int langitem(const lang::Handle* h, int item) { return item == 107 ? lang::resolve(h)->language->case_kind : -1; }
