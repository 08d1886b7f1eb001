// The registry of rewritten statements (see drzs.h): DR$CONTAINS holds a
// row per CONTAINS predicate (policy, CONID, query text or bind variable,
// result table), DR$BIND a row per bind variable, both keyed by the user,
// the database session id and the caller's statement id.  The rows are
// written at the end of every successful rewrite and committed (with
// whatever else the caller's transaction holds); the release gives back
// the result tables the selected rows name and deletes the rows.
//
// The database keeps each session to its own rows: a row whose user or
// session is not the session's own is refused, and reads and deletes reach
// only the own rows (src/platform/db/README.md, "Rows of shared tables").
//
// Rows go to the database through a row buffer of 16 rows:
//
//   DR$BIND      :1 user (text) :2 session :3 query id :4 bind name :5 position
//   DR$CONTAINS  :1 user :2 session :3 query id :4 policy :5 CONID :6 bind name
//                :7 bind position (0 for a literal) :8 query text :9 result table
//                :10 database link
//
// A value longer than its column is refused with 11497 before anything
// is inserted.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/drze.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "query/drzs_internal.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drz\\drzr";
constexpr int kRows = 16;                 // rows of one insert
constexpr std::size_t kWorkSize = 2049;   // the release's work buffer
constexpr std::size_t kBlockSize = 2049;  // the release block
constexpr int kInternal = 50600;

constexpr const char* kBindInsert =
    "INSERT INTO DR$BIND (bin_username, bin_session, bin_queryid, bin_bind, bin_pos ) VALUES (:1, :2, :3, :4, :5)";
constexpr const char* kContainsInsert =
    "INSERT INTO DR$CONTAINS (con_username, con_session, con_queryid, con_policy, con_contid, con_bind, con_pos, "
    "con_text, con_restab, con_dblink) VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10)";
constexpr const char* kReleaseBlock =
    "DECLARE    CURSOR get_rtname IS %(1)s; BEGIN    FOR C IN get_rtname LOOP       "
    "dr_rtm.deallocate(C.con_restab);    END LOOP; EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";

// Column sizes (bytes, without a terminator) of the registry tables.
constexpr std::size_t kUserCol = 30;
constexpr std::size_t kBindCol = 30;
constexpr std::size_t kTextCol = 2000;
constexpr std::size_t kTableCol = 30;
constexpr std::size_t kLinkCol = 128;

// Text columns carry their length (type 1); the numbers are unsigned
// integers (type 68); the others NUL-terminated texts (type 5).
constexpr DrzeColumn kBindColumns[] = {
    {":1", 1, kUserCol}, {":2", 68, 4}, {":3", 68, 4}, {":4", 1, kBindCol}, {":5", 68, 2},
};
constexpr DrzeColumn kContainsColumns[] = {
    {":1", 1, kUserCol},
    {":2", 68, 4},
    {":3", 68, 4},
    {":4", 68, 4},
    {":5", 68, 2},
    {":6", 5, kBindCol + 1},
    {":7", 68, 2},
    {":8", 5, kTextCol + 1},
    {":9", 5, kTableCol + 1},
    {":10", 5, kLinkCol + 1},
};

// Fails with 11497 when `value` does not fit a column of `size` bytes.
int fits(KernelHandle* kh, const char* column, const std::string& value, std::size_t size) {
  if (value.size() <= size) return 0;
  return druepush(kh, 0, kDrzsErrTooLong, plat::kKindError,
                  {plat::arg_int(static_cast<std::int32_t>(value.size())), plat::arg_text(column),
                   plat::arg_int(static_cast<std::int32_t>(size))});
}

// Places one value into row `row` of column `col`.
void put_text(DrzeBuffer* b, int col, int row, const std::string& v) {
  const std::int32_t size = b->sizes[col];
  unsigned char* at = b->data[col] + static_cast<std::size_t>(row) * static_cast<std::size_t>(size);
  std::memset(at, 0, static_cast<std::size_t>(size));
  std::memcpy(at, v.data(), v.size());
  b->lengths[col][row] = static_cast<std::uint16_t>(b->types[col] == 5 ? v.size() + 1 : v.size());
  b->indicators[col][row] = 0;
}
void put_int(DrzeBuffer* b, int col, int row, std::int64_t v) {
  const std::int32_t size = b->sizes[col];
  unsigned char* at = b->data[col] + static_cast<std::size_t>(row) * static_cast<std::size_t>(size);
  if (size == 2) {
    const std::uint16_t u = static_cast<std::uint16_t>(v);
    std::memcpy(at, &u, 2);
  } else {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    std::memcpy(at, &u, 4);
  }
  b->lengths[col][row] = static_cast<std::uint16_t>(size);
  b->indicators[col][row] = 0;
}

// A cursor and a row buffer, freed on every path.
struct Insert {
  KernelHandle* kh;
  vci::CursorArea* cda = nullptr;
  DrzeBuffer* buf = nullptr;
  ~Insert() {
    drzefree(kh, &buf);
    druofree(kh, kh->request_heap, &cda);
  }
  // Sends the rows the buffer holds (none: nothing).  0 or 1.
  int flush() { return buf->filled == 0 ? 0 : drzeinsert(kh, cda, buf); }
  // Room for one more row: sends a full buffer first.  The row's index,
  // or -1 after a failed insert.
  int next_row() {
    if (buf->filled == buf->capacity && flush() != 0) return -1;
    return buf->filled++;
  }
};

// Checks every value of the record against its column.  0 or 1.
int check_sizes(DrzsRecord& rw) {
  KernelHandle* kh = rw.kh;
  if (fits(kh, "CON_USERNAME", rw.user, kUserCol) != 0) return 1;
  for (const auto& b : rw.binds)
    if (fits(kh, "BIN_BIND", b->name, kBindCol) != 0) return 1;
  for (const auto& blk : rw.blocks) {
    for (const auto& f : blk->froms) {
      for (const auto& c : f->contains) {
        if (fits(kh, "CON_TEXT", c->query, kTextCol) != 0 || fits(kh, "CON_RESTAB", c->table, kTableCol) != 0 ||
            fits(kh, "CON_DBLINK", c->policy.link, kLinkCol) != 0)
          return 1;
      }
    }
  }
  return 0;
}

int insert_binds(DrzsRecord& rw) {
  KernelHandle* kh = rw.kh;
  Insert in{kh};
  if (druoprs(kh, kh->request_heap, kBindInsert, &in.cda) != 0) return 1;
  drzebuf(kh, &in.buf, kRows, kBindColumns, 5);
  for (const auto& b : rw.binds) {
    const int r = in.next_row();
    if (r < 0) return 1;
    put_text(in.buf, 0, r, rw.user);
    put_int(in.buf, 1, r, rw.session);
    put_int(in.buf, 2, r, rw.cursor);
    put_text(in.buf, 3, r, b->name);
    put_int(in.buf, 4, r, b->position);
  }
  return in.flush();
}

int insert_contains(DrzsRecord& rw) {
  KernelHandle* kh = rw.kh;
  Insert in{kh};
  if (druoprs(kh, kh->request_heap, kContainsInsert, &in.cda) != 0) return 1;
  drzebuf(kh, &in.buf, kRows, kContainsColumns, 10);
  for (const auto& blk : rw.blocks) {
    for (const auto& f : blk->froms) {
      for (const auto& c : f->contains) {
        const int r = in.next_row();
        if (r < 0) return 1;
        put_text(in.buf, 0, r, rw.user);
        put_int(in.buf, 1, r, rw.session);
        put_int(in.buf, 2, r, rw.cursor);
        put_int(in.buf, 3, r, c->policy.id);
        put_int(in.buf, 4, r, c->conid);
        put_text(in.buf, 5, r, c->bind != nullptr ? c->bind->name : std::string());
        put_int(in.buf, 6, r, c->bind != nullptr ? c->bind->position : 0);
        put_text(in.buf, 7, r, c->query);
        put_text(in.buf, 8, r, c->table);
        put_text(in.buf, 9, r, c->policy.link);
      }
    }
  }
  return in.flush();
}

// Rolls back and answers 1.
int undo(KernelHandle* kh) {
  if (vcirollback(kh->connection) != 0) druedb(kh, kh->connection->return_code);
  return 1;
}

// Runs one statement of the clean-up.  0 or 1.
int run(KernelHandle* kh, const std::string& sql) { return druostmt(kh, sql.c_str()); }

}  // namespace

void drzrwhere(DrzsRecord& rw, const char* prefix, int scope) {
  if (scope != 0) {
    drzsappend(rw, "WHERE ");
    bool first = true;
    const std::string p = prefix;
    auto cond = [&](const std::string& text) {
      if (!first) drzsappend(rw, "AND ");
      first = false;
      drzsappend(rw, text);
    };
    if (scope & kDrzrUser) {
      std::string user;  // a quote in the name doubled, so it stays one literal
      for (char ch : rw.user) user += ch == '\'' ? std::string("''") : std::string(1, ch);
      cond(p + "_username = '" + user + "' ");
    }
    if (scope & kDrzrSession) cond(p + "_session = " + std::to_string(rw.session) + " ");
    if (scope & kDrzrQuery) cond(p + "_queryid = " + std::to_string(rw.cursor) + " ");
  }
  drzsappend(rw, std::string_view("", 1));
}

int drzrregister(KernelHandle* kh, DrzsRecord& rw) {
  if (check_sizes(rw) != 0) return undo(kh);
  if (insert_binds(rw) != 0 || insert_contains(rw) != 0) return undo(kh);
  if (vcicommit(kh->connection) != 0) {
    druedb(kh, kh->connection->return_code);
    return undo(kh);
  }
  return 0;
}

int drzrcleanup(KernelHandle* kh, DrzsRecord& rw, int scope) {
  // The WHERE clause of each statement, written into the work buffer.
  auto where = [&](const char* prefix) {
    rw.out.len = 0;
    drzrwhere(rw, prefix, scope);
    return std::string(rw.out.buf);
  };
  const std::string select = "SELECT DISTINCT con_restab FROM DR$CONTAINS " + where("con");
  std::string block = kReleaseBlock;
  block.replace(block.find("%(1)s"), 5, select);
  if (block.size() >= kBlockSize) return druepushint(kh, 0, kInternal, plat::kKindInternal, kSrc, __LINE__);
  const std::string del_contains = "DELETE FROM DR$CONTAINS " + where("con");
  const std::string del_bind = "DELETE FROM DR$BIND " + where("bin");
  if (run(kh, block) != 0 || run(kh, del_contains) != 0 || run(kh, del_bind) != 0) return undo(kh);
  if (vcicommit(kh->connection) != 0) {
    druedb(kh, kh->connection->return_code);
    return undo(kh);
  }
  return 0;
}

void drzrforget(KernelHandle* kh, DrzsRecord& rw) {
  const std::string where =
      " WHERE %s_session = " + std::to_string(rw.session) + " AND %s_queryid = " + std::to_string(rw.cursor);
  auto text = [&](const char* table, const char* prefix) {
    std::string w = where;
    for (std::size_t at = w.find("%s"); at != std::string::npos; at = w.find("%s")) w.replace(at, 2, prefix);
    return std::string("DELETE FROM ") + table + w;
  };
  if (run(kh, text("DR$CONTAINS", "con")) != 0 || run(kh, text("DR$BIND", "bin")) != 0) {
    undo(kh);
    return;
  }
  if (vcicommit(kh->connection) != 0) druedb(kh, kh->connection->return_code);
}

int drzsrelease(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t query) {
  std::vector<char> work(kWorkSize);
  std::unique_ptr<DrzsRecord> rw;
  int result = 0;
  const int rc = drueframe(kh, [&] {
    rw = drzsnew(kh, user, session, query, "", work.data(), work.size(), kDrzsOwnTables);
    result = drzrcleanup(kh, *rw, kDrzrSession | kDrzrQuery);
    return 0;
  });
  if (rc != 0) {
    druepush(kh, 0, kDrzsErrRelease, plat::kKindError);
    result = 1;
  }
  drzsfree(kh, &rw);
  return result;
}
