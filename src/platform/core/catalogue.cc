// Lookup in the compiled message catalogues.  The build turns each
// data/messages/NAME.msg into a table (cmake/embed_catalogue.cmake); the
// tables are sorted here once, on first use, so a lookup is a binary search.
#include "platform/core/catalogue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace plat::detail {
extern const CatalogueFile* const kCatalogueFiles[];  // null-terminated
}  // namespace plat::detail

namespace plat {
namespace {

struct Facility {
  std::string name;                // facility name as the error service knows it
  std::vector<CatalogueRow> rows;  // sorted by number
};

// All facilities, built once: the rows of every file of a facility merged
// and sorted.  A number given twice for one facility is a build mistake;
// the first file's row wins so lookups stay deterministic.
const std::vector<Facility>& facilities() {
  static const std::vector<Facility> all = [] {
    std::vector<Facility> v;
    for (const detail::CatalogueFile* const* f = detail::kCatalogueFiles; *f; ++f) {
      auto it = std::find_if(v.begin(), v.end(), [&](const Facility& x) { return x.name == (*f)->facility; });
      if (it == v.end()) {
        v.push_back(Facility{(*f)->facility, {}});
        it = v.end() - 1;
      }
      it->rows.insert(it->rows.end(), (*f)->rows, (*f)->rows + (*f)->size);
    }
    for (Facility& f : v) {
      std::stable_sort(f.rows.begin(), f.rows.end(),
                       [](const CatalogueRow& a, const CatalogueRow& b) { return a.number < b.number; });
      f.rows.erase(std::unique(f.rows.begin(), f.rows.end(),
                               [](const CatalogueRow& a, const CatalogueRow& b) { return a.number == b.number; }),
                   f.rows.end());
    }
    return v;
  }();
  return all;
}

const Facility* find_facility(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Facility& f : facilities())
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace
const char* catalogue_template(const char* facility, int number) {
  const Facility* f = find_facility(facility);
  if (f == nullptr) return nullptr;
  auto it = std::lower_bound(f->rows.begin(), f->rows.end(), number,
                             [](const CatalogueRow& r, int n) { return r.number < n; });
  if (it == f->rows.end() || it->number != number) return nullptr;
  return it->templ;
}

const CatalogueRow* catalogue_rows(const char* facility, std::size_t* count) {
  const Facility* f = find_facility(facility);
  if (f == nullptr) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = f->rows.size();
  return f->rows.data();
}

}  // namespace plat
