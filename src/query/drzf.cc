// Text-policy resolution for the statement rewrite: which table of the
// statement owns a CONTAINS or HANDLE column, and which text policy
// indexes it.
//
// The kernel reads no dictionary for this.  It walks the FROM entries of
// the predicate's query block, then of the blocks around it, and asks the
// server (DR_REWRITE.RESOLVE_POLICY) about each table whose qualifiers fit
// the column: the server answers 904 when the table lacks the column, a
// null policy id when no policy indexes it, else the policy's id, name and
// text key.  Exactly one table with the column, and a policy on it, is a
// success; none raises 904, two give 11327.
//
// A table behind a database link would be asked in its own database,
// through the user's DR$CALLBACK.  The embedded database has no links: the
// block that finds a link's user answers 2019, which is raised as the
// server's message, so a statement naming t@link is refused before
// anything is allocated.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "platform/db/vci.h"
#include "query/drzs_internal.h"

namespace {

constexpr int kDbNoColumn = 904;
constexpr int kDbRemote = 2019;  // connection description for remote database not found

constexpr const char* kResolveBlock =
    "BEGIN DR_REWRITE.RESOLVE_POLICY(:usrnam,:schnam,:tabnam,:colnam,:dblink, :pol_id,:polnam,:poltxk);END;";
constexpr const char* kLinkUserBlock =
    "DECLARE fullspec varchar2(128);BEGIN fullspec := upper(:dblink); if instr(fullspec,'.') = 0 then  select "
    "fullspec||'.'||value into fullspec from v$parameter  where name = 'db_domain'; end if; for r in  (select "
    "username from dba_db_links   where db_link = fullspec and owner in (:usrnam, 'PUBLIC')   order by "
    "decode(owner,'PUBLIC',0,1)) loop  if r.username is not null then :usrnam := r.username; end if;  exit; end "
    "loop;END;";

// Answers of drzfpolicy.
constexpr int kFound = 0;
constexpr int kFailed = 1;
constexpr int kNoPolicy = 2;
constexpr int kNoColumn = 7;

// Copies a node's text into a buffer of `size` bytes (cut to fit).
void copy_text(char* dest, std::size_t size, const DrzgtNode* n) {
  dest[0] = '\0';
  if (n == nullptr) return;
  std::size_t len = static_cast<std::size_t>(n->length);
  if (len >= size) len = size - 1;
  std::memcpy(dest, n->text, len);
  dest[len] = '\0';
}

bool same(const DrzgtNode* a, const char* text, std::size_t len) {
  return a != nullptr && static_cast<std::size_t>(a->length) == len && std::memcmp(a->text, text, len) == 0;
}
bool same(const DrzgtNode* a, const DrzgtNode* b) {
  return a != nullptr && b != nullptr && same(a, b->text, static_cast<std::size_t>(b->length));
}

// The remote resolution: the link's own user first.  On the embedded
// database that block answers 2019, raised as the server's message; a
// database that answered it would still have no remote resolution here,
// so the link is refused with the same message.
[[noreturn]] void remote(KernelHandle* kh, vci::CursorArea* cda, char* user, std::size_t user_size, const char* link) {
  int code = 0;
  if (druoopn(cda, kh->connection) != 0) {
    code = cda->return_code;
  } else {
    char l[129];
    std::strncpy(l, link, sizeof l - 1);
    l[sizeof l - 1] = '\0';
    if (VPARSE(cda, kLinkUserBlock, -1, 0, 2) != 0 ||
        VBNDRV(cda, ":usrnam", -1, user, static_cast<std::int32_t>(user_size), vci::kExtString) != 0 ||
        VBNDRV(cda, ":dblink", -1, l, static_cast<std::int32_t>(std::strlen(l) + 1), vci::kExtString) != 0 ||
        VEXN(cda, 1, 0) != 0) {
      code = cda->return_code;
    }
    druocls(cda);
  }
  drzgtraise(kh, kDrgRaiseDb + (code != 0 ? code : kDbRemote));
}

// drzfpolicy: asks the server about the column of `column` in the table of
// `from`.  kFound (policy filled), kNoPolicy, kNoColumn, or kFailed with
// the errors pushed; other server failures raise their message.
int drzfpolicy(KernelHandle* kh, DrzsRecord& rw, DrzsFrom* from, const DrzgtColumn* column, DrzfPolicy* policy,
               const char* polname) {
  const DrzgtTable* ref = from->ref;
  char user[31];
  std::strncpy(user, rw.user.c_str(), sizeof user - 1);
  user[sizeof user - 1] = '\0';
  char schema[31];
  copy_text(schema, sizeof schema, ref->owner);
  char table[31];
  copy_text(table, sizeof table, ref->name);
  std::string colname = column->column ? std::string(column->column->text, column->column->length) : std::string();
  char link[129];
  copy_text(link, sizeof link, ref->link);
  std::int16_t schema_ind = schema[0] ? 0 : -1;
  std::int16_t link_ind = link[0] ? 0 : -1;
  std::int32_t id = 0;
  std::int16_t id_ind = -1;
  char name[62] = {};
  if (polname != nullptr) std::strncpy(name, polname, sizeof name - 1);
  std::int16_t name_ind = name[0] ? 0 : -1;
  char key[257] = {};
  std::int16_t key_ind = -1;

  vci::CursorArea* cda = nullptr;
  struct Closer {
    KernelHandle* kh;
    vci::CursorArea** cda;
    ~Closer() { druofree(kh, kh->request_heap, cda); }
  } closer{kh, &cda};
  if (link[0] != '\0') {
    vci::CursorArea area{};
    remote(kh, &area, user, sizeof user, link);
  }
  if (druoprs(kh, kh->request_heap, kResolveBlock, &cda) != 0) return kFailed;
  int rc = VBNDRV(cda, ":usrnam", -1, user, sizeof user, vci::kExtString);
  if (rc == 0) rc = VBNDRV(cda, ":schnam", -1, schema, sizeof schema, vci::kExtString, -1, &schema_ind);
  if (rc == 0) rc = VBNDRV(cda, ":tabnam", -1, table, sizeof table, vci::kExtString);
  if (rc == 0)
    rc = VBNDRV(cda, ":colnam", -1, colname.data(), static_cast<std::int32_t>(colname.size() + 1), vci::kExtString);
  if (rc == 0) rc = VBNDRV(cda, ":dblink", -1, link, sizeof link, vci::kExtString, -1, &link_ind);
  if (rc == 0) rc = VBNDRV(cda, ":pol_id", -1, &id, sizeof id, vci::kExtInteger, -1, &id_ind);
  if (rc == 0) rc = VBNDRV(cda, ":polnam", -1, name, sizeof name, vci::kExtString, -1, &name_ind);
  if (rc == 0) rc = VBNDRV(cda, ":poltxk", -1, key, sizeof key, vci::kExtString, -1, &key_ind);
  if (rc == 0) rc = VEXN(cda, 1, 0);
  if (rc != 0) {
    const int code = cda->return_code;
    if (code == kDbNoColumn) return kNoColumn;
    druofree(kh, kh->request_heap, &cda);
    drzgtraise(kh, kDrgRaiseDb + code);
  }
  if (link_ind != -1 && link[0] != '\0') {
    // The server found the table behind a link (a synonym).
    druofree(kh, kh->request_heap, &cda);
    vci::CursorArea area{};
    remote(kh, &area, user, sizeof user, link);
  }
  if (id_ind == -1) return kNoPolicy;
  policy->column = std::string(drzswritten(rw, column->column->offset));
  policy->id = id;
  std::memcpy(policy->name, name, sizeof name);
  policy->name[sizeof policy->name - 1] = '\0';
  if (key_ind == -1) key[0] = '\0';
  std::memcpy(policy->key, key, sizeof key);
  policy->link[0] = '\0';
  policy->from = from;
  return kFound;
}

}  // namespace

std::string drzfcolname(DrzsRecord& rw, const DrzgtColumn* column) {
  std::string text;
  if (column->schema) text += std::string(drzswritten(rw, column->schema->offset)) + ".";
  if (column->table) text += std::string(drzswritten(rw, column->table->offset)) + ".";
  if (column->column) text += drzswritten(rw, column->column->offset);
  return text;
}

int drzfresolve(KernelHandle* kh, DrzsRecord& rw, DrzsBlock* block, const DrzgtColumn* column, DrzfPolicy* policy,
                const char* polname) {
  int candidates = 0;
  bool with_policy = false;
  for (DrzsBlock* b = block; b != nullptr && candidates == 0; b = b->outer) {
    for (const auto& f : b->froms) {
      const DrzgtTable* ref = f->ref;
      if (ref == nullptr || ref->kind == kDrzgtTabBind || ref->kind == kDrzgtTabSubquery) continue;
      if (column->schema != nullptr) {
        if (ref->owner != nullptr ? !same(ref->owner, column->schema)
                                  : !same(column->schema, rw.user.data(), rw.user.size())) {
          continue;
        }
      }
      if (column->table != nullptr && !same(ref->alias, column->table)) continue;
      const int r = drzfpolicy(kh, rw, f.get(), column, policy, polname);
      if (r == kFailed) return 1;
      if (r == kNoColumn) continue;
      ++candidates;
      with_policy = r == kFound;
      if (candidates > 1) break;
    }
  }
  if (candidates == 1 && with_policy) return 0;
  const std::string text = drzfcolname(rw, column);
  if (candidates == 0) drzgtraise(kh, kDrgRaiseDb + kDbNoColumn);
  if (candidates == 1) {
    if (polname != nullptr && polname[0] != '\0') {
      return druepush(kh, 0, kDrzsErrNamedPolicy, plat::kKindError, {plat::arg_text(polname)});
    }
    return druepush(kh, 0, kDrzsErrNoPolicy, plat::kKindError, {plat::arg_text(text.c_str())});
  }
  return druepush(kh, 0, kDrzsErrAmbiguous, plat::kKindError, {plat::arg_text(text.c_str())});
}
