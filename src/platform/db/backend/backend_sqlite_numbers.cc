// vlm_number_list and vlm_numbers (see backend_sqlite_numbers.h).
//
// The packed list is a sequence of values, each a kind byte and its bytes:
// 'i' and an int64, 'r' and a double (8 bytes each, the machine's order),
// 't' and 'b' a 4-byte length and the bytes of a text or binary.  It is
// made and read by this file only, within one statement.
#include "platform/db/backend/backend_sqlite_numbers.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace vdb {
namespace {

// One value of the list.
struct Item {
  char kind = 'i';         // 'i' integer, 'r' real, 't' text, 'b' binary
  std::int64_t i = 0;      // kind 'i'
  double r = 0;            // kind 'r'
  std::string_view bytes;  // kinds 't' and 'b'
};

// The backend's order of values of a NUMBER column (BINARY collation):
// numbers by value, then texts, then binaries, each by bytes and length.
int rank(const Item& a) { return a.kind == 't' ? 1 : a.kind == 'b' ? 2 : 0; }

int compare(const Item& a, const Item& b) {
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (rank(a) == 0) {
    // An integer is held exactly by a long double, so integers and reals
    // compare as the backend compares them.
    const long double x = a.kind == 'i' ? static_cast<long double>(a.i) : static_cast<long double>(a.r);
    const long double y = b.kind == 'i' ? static_cast<long double>(b.i) : static_cast<long double>(b.r);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
  if (int c = n == 0 ? 0 : std::memcmp(a.bytes.data(), b.bytes.data(), n); c != 0) return c < 0 ? -1 : 1;
  return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
}

// A real that is a whole number within the integers' range is that
// integer: the backend finds them equal, so the list holds it once.
Item number(double r) {
  Item it;
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0 && std::floor(r) == r) {
    it.i = static_cast<std::int64_t>(r);
  } else {
    it.kind = 'r';
    it.r = r;
  }
  return it;
}

void put(std::string* out, const void* p, std::size_t n) { out->append(static_cast<const char*>(p), n); }

// The list of integers alone, the usual case (ids bound as integers),
// without the general order of values.
bool integers_only(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(argc));
  bool ordered = true;
  for (int k = 0; k < argc; ++k) {
    const int type = sqlite3_value_type(argv[k]);
    if (type == SQLITE_NULL) continue;
    if (type != SQLITE_INTEGER) return false;
    const std::int64_t id = sqlite3_value_int64(argv[k]);
    if (!ids.empty() && ids.back() >= id) ordered = false;
    ids.push_back(id);
  }
  if (!ordered) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  std::string packed(ids.size() * 9, 'i');
  for (std::size_t k = 0; k < ids.size(); ++k) std::memcpy(&packed[k * 9 + 1], &ids[k], 8);
  sqlite3_result_blob64(ctx, packed.data(), packed.size(), SQLITE_TRANSIENT);
  return true;
}

void fn_number_list(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (integers_only(ctx, argc, argv)) return;
  std::vector<Item> items;
  items.reserve(static_cast<std::size_t>(argc));
  bool ordered = true;
  for (int k = 0; k < argc; ++k) {
    Item it;
    switch (sqlite3_value_numeric_type(argv[k])) {
      case SQLITE_INTEGER: it.i = sqlite3_value_int64(argv[k]); break;
      case SQLITE_FLOAT: it = number(sqlite3_value_double(argv[k])); break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[k]));
        it.kind = 't';
        it.bytes = std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[k])));
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(argv[k]));
        it.kind = 'b';
        it.bytes = std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[k])));
        break;
      }
      default: continue;  // NULL equals nothing
    }
    if (!items.empty() && compare(items.back(), it) >= 0) ordered = false;
    items.push_back(it);
  }
  if (!ordered) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return compare(a, b) < 0; });
    items.erase(
        std::unique(items.begin(), items.end(), [](const Item& a, const Item& b) { return compare(a, b) == 0; }),
        items.end());
  }
  std::string packed;
  packed.reserve(items.size() * 9);
  for (const Item& it : items) {
    packed += it.kind;
    if (it.kind == 'i') {
      put(&packed, &it.i, sizeof it.i);
    } else if (it.kind == 'r') {
      put(&packed, &it.r, sizeof it.r);
    } else {
      const auto n = static_cast<std::uint32_t>(it.bytes.size());
      put(&packed, &n, sizeof n);
      packed.append(it.bytes);
    }
  }
  sqlite3_result_blob64(ctx, packed.data(), packed.size(), SQLITE_TRANSIENT);
}

// The packed values of `p` (n bytes); false when they are not a packed
// list in order.
bool unpack(const char* p, std::size_t n, std::vector<Item>* out) {
  out->clear();
  std::size_t at = 0;
  while (at < n) {
    Item it;
    it.kind = p[at++];
    if (it.kind == 'i' || it.kind == 'r') {
      if (n - at < 8) return false;
      if (it.kind == 'i')
        std::memcpy(&it.i, p + at, 8);
      else
        std::memcpy(&it.r, p + at, 8);
      at += 8;
    } else if (it.kind == 't' || it.kind == 'b') {
      std::uint32_t len = 0;
      if (n - at < sizeof len) return false;
      std::memcpy(&len, p + at, sizeof len);
      at += sizeof len;
      if (n - at < len) return false;
      it.bytes = std::string_view(p + at, len);
      at += len;
    } else {
      return false;
    }
    if (!out->empty() && compare(out->back(), it) >= 0) return false;
    out->push_back(it);
  }
  return true;
}

// The table: column 0 the value, column 1 (hidden) the packed list.
struct NumbersCursor {
  sqlite3_vtab_cursor base{};
  // A list of at most kSmall integers (the usual list of ids) is read
  // into `small`; any other into `packed` and `items`.
  static constexpr std::size_t kSmall = 64;
  std::int64_t small[kSmall];
  std::size_t count = 0;    // values of the current scan
  bool integers = false;    // they are in `small`
  std::string packed;       // else the list of the current scan
  std::vector<Item> items;  // and its values, pointing into `packed`
  std::size_t at = 0;       // the current row
};

int numbers_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** vtab, char**) {
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(\"VLM$N\", \"VLM$LIST\" HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* v = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (v == nullptr) return SQLITE_NOMEM;
  std::memset(v, 0, sizeof *v);
  *vtab = v;
  return SQLITE_OK;
}

int numbers_disconnect(sqlite3_vtab* vtab) {
  sqlite3_free(vtab);
  return SQLITE_OK;
}

// The list must be given (an equality on the hidden column, usable):
// otherwise the plan is refused.  The rows come in the order of VLM$N.
int numbers_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  bool given = false;
  for (int k = 0; k < info->nConstraint; ++k) {
    const auto& c = info->aConstraint[k];
    if (c.iColumn != 1 || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (!c.usable) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[k].argvIndex = 1;
    info->aConstraintUsage[k].omit = 1;
    given = true;
    break;
  }
  if (!given) return SQLITE_CONSTRAINT;
  info->estimatedCost = 40;
  info->estimatedRows = 40;
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == 0 && info->aOrderBy[0].desc == 0) info->orderByConsumed = 1;
  return SQLITE_OK;
}

int numbers_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* c = new (std::nothrow) NumbersCursor;
  if (c == nullptr) return SQLITE_NOMEM;
  *cursor = &c->base;
  return SQLITE_OK;
}

int numbers_close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<NumbersCursor*>(cursor);
  return SQLITE_OK;
}

int numbers_filter(sqlite3_vtab_cursor* cursor, int, const char*, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<NumbersCursor*>(cursor);
  c->at = 0;
  c->count = 0;
  c->integers = false;
  c->items.clear();
  c->packed.clear();
  if (argc < 1 || sqlite3_value_type(argv[0]) != SQLITE_BLOB) return SQLITE_OK;  // no list: no rows
  const auto* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  if (p == nullptr) return SQLITE_OK;
  if (n % 9 == 0 && n / 9 <= NumbersCursor::kSmall) {
    bool ordered = true;
    for (std::size_t k = 0; k < n / 9 && ordered; ++k) {
      ordered = p[k * 9] == 'i';
      std::memcpy(&c->small[k], p + k * 9 + 1, 8);
      ordered = ordered && (k == 0 || c->small[k - 1] < c->small[k]);
    }
    if (ordered) {
      c->integers = true;
      c->count = n / 9;
      return SQLITE_OK;
    }
  }
  c->packed.assign(p, n);
  if (!unpack(c->packed.data(), c->packed.size(), &c->items)) c->items.clear();
  c->count = c->items.size();
  return SQLITE_OK;
}

int numbers_next(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<NumbersCursor*>(cursor)->at;
  return SQLITE_OK;
}

int numbers_eof(sqlite3_vtab_cursor* cursor) {
  const auto* c = reinterpret_cast<NumbersCursor*>(cursor);
  return c->at >= c->count ? 1 : 0;
}

int numbers_column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
  const auto* c = reinterpret_cast<NumbersCursor*>(cursor);
  if (column != 0) {
    // The list itself (read only should the planner check the argument
    // again): the integers packed again are the bytes given.
    if (!c->integers) {
      sqlite3_result_blob64(ctx, c->packed.data(), c->packed.size(), SQLITE_TRANSIENT);
      return SQLITE_OK;
    }
    std::string packed(c->count * 9, 'i');
    for (std::size_t k = 0; k < c->count; ++k) std::memcpy(&packed[k * 9 + 1], &c->small[k], 8);
    sqlite3_result_blob64(ctx, packed.data(), packed.size(), SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
  if (c->integers) {
    sqlite3_result_int64(ctx, c->small[c->at]);
    return SQLITE_OK;
  }
  const Item& it = c->items[c->at];
  switch (it.kind) {
    case 'i': sqlite3_result_int64(ctx, it.i); break;
    case 'r': sqlite3_result_double(ctx, it.r); break;
    case 't': sqlite3_result_text64(ctx, it.bytes.data(), it.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    default: sqlite3_result_blob64(ctx, it.bytes.data(), it.bytes.size(), SQLITE_TRANSIENT); break;
  }
  return SQLITE_OK;
}

int numbers_rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<NumbersCursor*>(cursor)->at);
  return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists in every schema and
// cannot be made or dropped.
sqlite3_module numbers_module() {
  sqlite3_module m{};
  m.xConnect = numbers_connect;
  m.xBestIndex = numbers_best_index;
  m.xDisconnect = numbers_disconnect;
  m.xOpen = numbers_open;
  m.xClose = numbers_close;
  m.xFilter = numbers_filter;
  m.xNext = numbers_next;
  m.xEof = numbers_eof;
  m.xColumn = numbers_column;
  m.xRowid = numbers_rowid;
  return m;
}

}  // namespace

bool register_number_list(sqlite3* db) {
  static const sqlite3_module module = numbers_module();
  return sqlite3_create_function_v2(db, "vlm_number_list", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    fn_number_list, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_module_v2(db, "vlm_numbers", &module, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace vdb
