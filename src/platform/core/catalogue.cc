// Lookup in the compiled message catalogues.  The build turns each
// data/messages/NAME.msg into a table (cmake/embed_catalogue.cmake); the
// tables are sorted here once, on first use, so a lookup is a binary search.
#include "platform/core/catalogue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat::detail {
extern const CatalogueRow kCatalogue_DRG[];
extern const std::size_t kCatalogue_DRG_size;
extern const CatalogueRow kCatalogue_VLM[];
extern const std::size_t kCatalogue_VLM_size;
}  // namespace plat::detail

namespace plat {
namespace {

struct Facility {
  const char* name;                 // facility name as the error service knows it
  std::vector<CatalogueRow> rows;   // sorted by number
};

const std::vector<Facility>& facilities() {
  static const std::vector<Facility> all = [] {
    std::vector<Facility> v;
    auto add = [&v](const char* name, const CatalogueRow* rows, std::size_t n) {
      Facility f{name, std::vector<CatalogueRow>(rows, rows + n)};
      std::sort(f.rows.begin(), f.rows.end(),
                [](const CatalogueRow& a, const CatalogueRow& b) { return a.number < b.number; });
      v.push_back(std::move(f));
    };
    add("DRG", detail::kCatalogue_DRG, detail::kCatalogue_DRG_size);
    add("VLM", detail::kCatalogue_VLM, detail::kCatalogue_VLM_size);
    return v;
  }();
  return all;
}

const Facility* find_facility(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Facility& f : facilities())
    if (std::strcmp(f.name, name) == 0) return &f;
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
