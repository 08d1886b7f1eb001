// The text key map: its ten operations over the policy's map table (see
// drebk.h).
#include "index/drebk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "index/dreb.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drebk";
constexpr int kNoRows = 1403;

constexpr const char* kInsert = "  insert into %s (textkey, docid) values (:akeys, :adocs)";
constexpr const char* kBinds =
    ":b00, :b01, :b02, :b03, :b04, :b05, :b06, :b07, :b08, :b09,      :b10, :b11, :b12, :b13, :b14, :b15, :b16, "
    ":b17, :b18, :b19,      :b20, :b21, :b22, :b23, :b24, :b25, :b26, :b27, :b28, :b29,      :b30, :b31, :b32, "
    ":b33, :b34, :b35, :b36, :b37, :b38, :b39)";
constexpr const char* kRevBinds =
    ":b00,:b01,:b02,:b03,:b04,:b05,:b06,:b07,:b08,:b09, :b10,:b11,:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19, "
    ":b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29, :b30,:b31,:b32,:b33,:b34,:b35,:b36,:b37,:b38";
constexpr const char* kRevTail =
    " and not exists(  select * from %(2)s r  where ltype='R' and docid between data and (data+idcount-1)) and "
    "%(6)s order by docid";

// Pushes 50600 for a key of more than 256 bytes among keys[0 .. count-1]
// (or a null key); 0 when every key fits its slot.
int checkkeys(DrebkMap* k, std::int32_t count, const char* const* keys) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (keys[i] == nullptr || std::strlen(keys[i]) >= kDrebkKeySize)
      return druepushint(k->kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__,
                         {plat::arg_text("text key longer than 256 bytes"), plat::arg_int(i)});
  }
  return 0;
}

// The key area *area of `rows` slots, made at its first use and kept
// with the map.  The areas are not cleared: every key is written before it
// is read.  A query that reads a few keys leaves the others' pages
// untouched, where a map holding them in place made every query clear
// about 140 KB.  0; 1 with 10900 pushed.
int keyarea(DrebkMap* k, DrebkKeys* area, int rows) {
  if (*area != nullptr) return 0;
  *area = static_cast<DrebkKeys>(
      drumget(k->kh, k->kh->heaps, k->heap, static_cast<std::size_t>(rows) * kDrebkKeySize, DRUM_HERE));
  return *area == nullptr ? 1 : 0;
}

// Parses `sql` on *cda unless it is open.  *fresh (OUT) 1 when it was
// parsed now.
int ready(DrebkMap* k, vci::CursorArea** cda, const std::string& sql, bool* fresh = nullptr) {
  if (fresh != nullptr) *fresh = false;
  if (*cda != nullptr) return 0;
  if (druoprs(k->kh, k->heap, sql.c_str(), cda) != 0) return 1;
  if (fresh != nullptr) *fresh = true;
  return 0;
}

std::string withtable(const char* tmpl, const char* table) {
  std::string out(tmpl);
  const std::size_t at = out.find("%s");
  return at == std::string::npos ? out : out.replace(at, 2, table);
}

// What a failing statement knows, as the values of its internal error:
// the statement and the rows it was given ("255 keys from KEY", "40 ids
// from 7"), the database's own message being on the stack before it.
// The text lives until the end of the full expression that pushes it.
plat::Arg stmtarg(const std::string& shown) { return plat::arg_text(shown.c_str()); }
std::string rowsfrom(std::int32_t n, const char* what, const std::string& first) {
  return std::to_string(n) + " " + what + " from " + first;
}

int drebkbnd(DrebkMap* k, std::int32_t policy_id, DrdIter* attrs) {
  KernelHandle* kh = k->kh;
  k->policy_id = policy_id;
  k->attrs = attrs;
  // The four names differ in their last three letters only: the table's
  // is formatted (a map is bound for every query) and the others copied
  // from it with their own suffix.
  if (drdcname(kh, policy_id, "KTB", k->table, sizeof k->table) != 0)
    return druepush(kh, 0, kDrebkErrNames, plat::kKindError, {plat::arg_int(policy_id)});
  const std::size_t len = std::strlen(k->table);
  for (auto [name, suffix] : {std::pair{k->sequence, "KSQ"}, {k->keyindex, "KIK"}, {k->idindex, "KID"}}) {
    std::memcpy(name, k->table, len + 1);
    std::memcpy(name + len - 3, suffix, 3);
  }
  if (k->keybuf == nullptr) {
    k->keybuf = drubcreate(kh, k->heap, kDrebkKeySize, 0, 2048);
    if (k->keybuf == nullptr) return druepush(kh, 0, kDrebkErrNames, plat::kKindError, {plat::arg_int(policy_id)});
  }
  return 0;
}

// Inserts (keys[i], ids[i]), or (keys[i], first + i) when ids is null, in
// arrays of 255 rows.
int insert(DrebkMap* k, std::int32_t count, const char* const* keys, std::uint32_t first, const std::uint32_t* ids) {
  KernelHandle* kh = k->kh;
  if (count <= 0) return 0;
  if (checkkeys(k, count, keys) != 0 || keyarea(k, &k->slots, kDrebkArray) != 0) return 1;
  bool fresh = false;
  const std::string sql = withtable(kInsert, k->table);
  if (ready(k, &k->ins_cda, sql, &fresh) != 0) return 1;
  if (fresh && (VBNDRA(k->ins_cda, ":akeys", -1, k->slots, kDrebkKeySize, vci::kExtString) != 0 ||
                VBNDRA(k->ins_cda, ":adocs", -1, k->idslots, 4, vci::kExtUnsigned) != 0)) {
    druedbint(kh, kDrebkErrBind, plat::kKindError, kSrc, __LINE__, k->ins_cda->return_code,
              {stmtarg(druesql(sql.c_str()))});
    druofree(kh, k->heap, &k->ins_cda);
    return 1;
  }
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t n = count - done < kDrebkArray ? count - done : kDrebkArray;
    for (std::int32_t i = 0; i < n; ++i) {
      std::memcpy(k->slots[i], keys[done + i], std::strlen(keys[done + i]) + 1);
      k->idslots[i] = ids != nullptr ? ids[done + i] : first + static_cast<std::uint32_t>(done + i);
    }
    if (VEXN(k->ins_cda, n, 0) != 0) {
      // The rows before the failing one went in: it is row rows_processed.
      const std::int32_t bad = std::min(static_cast<std::int32_t>(k->ins_cda->rows_processed), n - 1);
      druedbint(kh, kDrebkErrInsert, plat::kKindError, kSrc, __LINE__, k->ins_cda->return_code,
                {stmtarg(druesql(sql.c_str())), plat::arg_text(keys[done + bad])});
      if (fresh) druofree(kh, k->heap, &k->ins_cda);
      return 1;
    }
    done += n;
  }
  return 0;
}

int drebkins(DrebkMap* k, std::int32_t count, const char* const* keys, std::uint32_t first) {
  if (k->keybuf != nullptr) drubreset(k->keybuf, 0);
  return insert(k, count, keys, first, nullptr);
}

int drebkput(DrebkMap* k, std::int32_t count, const char* const* keys, const std::uint32_t* ids) {
  return insert(k, count, keys, 0, ids);
}

// Parses a 40-bind statement `sql` on *cda unless it is open, binding
// ":b00" .. ":b39" to the key slots (keys) or the id slots (ids).
int ready40(DrebkMap* k, vci::CursorArea** cda, const std::string& sql, bool keys) {
  if (keys && keyarea(k, &k->slots, kDrebkArray) != 0) return 1;
  bool fresh = false;
  if (ready(k, cda, sql, &fresh) != 0) return 1;
  if (!fresh) return 0;
  for (int i = 0; i < kDrebkBinds; ++i) {
    const int rc = keys
                       ? VBNDRV(*cda, k->names[i], -1, k->slots[i], kDrebkKeySize, vci::kExtString, -1, &k->bind_ind[i])
                       : VBNDRV(*cda, k->names[i], -1, &k->idslots[i], 4, vci::kExtUnsigned, -1, &k->bind_ind[i]);
    if (rc != 0) {
      druedbint(k->kh, kDrebkErrBind, plat::kKindError, kSrc, __LINE__, (*cda)->return_code,
                {stmtarg(druesql(sql.c_str()))});
      druofree(k->kh, k->heap, cda);
      return 1;
    }
  }
  return 0;
}

// Fills the 40 key binds with keys[0 .. n-1]; the others bind null.
void fillkeys(DrebkMap* k, const char* const* keys, std::int32_t n) {
  for (int i = 0; i < kDrebkBinds; ++i) {
    if (i < n) {
      std::memcpy(k->slots[i], keys[i], std::strlen(keys[i]) + 1);
      k->bind_ind[i] = 0;
    } else {
      k->slots[i][0] = '\0';
      k->bind_ind[i] = -1;
    }
  }
}

int drebklook(DrebkMap* k, std::int32_t count, const char* const* keys, std::int32_t* found, std::uint32_t* ids) {
  KernelHandle* kh = k->kh;
  *found = 0;
  if (count <= 0) return 0;
  if (checkkeys(k, count, keys) != 0) return 1;
  const std::string sql = withtable("     select docid from %s where textkey in (      ", k->table) + kBinds +
                          "       order by textkey asc";
  if (ready40(k, &k->look_cda, sql, true) != 0) return 1;
  for (std::int32_t done = 0; done < count; done += kDrebkBinds) {
    const std::int32_t n = count - done < kDrebkBinds ? count - done : kDrebkBinds;
    fillkeys(k, keys + done, n);
    if (VDEFIN(k->look_cda, 1, ids + *found, 4, vci::kExtUnsigned) != 0)
      return druedbint(kh, kDrebkErrDefine, plat::kKindError, kSrc, __LINE__, k->look_cda->return_code,
                       {stmtarg(druesql(sql.c_str()))});
    if (VEXFET(k->look_cda, n) != 0 && k->look_cda->return_code != kNoRows)
      return druedbint(kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->look_cda->return_code,
                       {stmtarg(druesql(sql.c_str())), stmtarg(rowsfrom(n, "keys", keys[done]))});
    *found += static_cast<std::int32_t>(k->look_cda->rows_processed);
  }
  return 0;
}

// The keys among keys[0 .. count-1] that the map holds, each copied into
// `into` (mapped[j] its copy, ids[j] its id, j < *found), in groups of 40.
// The outputs have room for count entries.
int drebkpairs(DrebkMap* k, std::int32_t count, const char* const* keys, DrubBuffer* into, std::int32_t* found,
               const char** mapped, std::uint32_t* ids) {
  KernelHandle* kh = k->kh;
  *found = 0;
  if (count <= 0) return 0;
  if (checkkeys(k, count, keys) != 0) return 1;
  bool fresh = false;
  if (keyarea(k, &k->slots, kDrebkArray) != 0 || keyarea(k, &k->pairkeys, kDrebkBinds) != 0) return 1;
  const std::string sql = withtable("     select textkey, docid from %s where textkey in (      ", k->table) + kBinds;
  if (ready(k, &k->pair_cda, sql, &fresh) != 0) return 1;
  if (fresh) {
    for (int i = 0; i < kDrebkBinds; ++i) {
      if (VBNDRV(k->pair_cda, k->names[i], -1, k->slots[i], kDrebkKeySize, vci::kExtString, -1, &k->bind_ind[i]) != 0) {
        druedbint(kh, kDrebkErrBind, plat::kKindError, kSrc, __LINE__, k->pair_cda->return_code,
                  {plat::arg_text(k->table)});
        druofree(kh, k->heap, &k->pair_cda);
        return 1;
      }
    }
    if (VDEFIN(k->pair_cda, 1, k->pairkeys, kDrebkKeySize, vci::kExtString) != 0 ||
        VDEFIN(k->pair_cda, 2, k->pairids, 4, vci::kExtUnsigned) != 0) {
      druedbint(kh, kDrebkErrDefine, plat::kKindError, kSrc, __LINE__, k->pair_cda->return_code,
                {plat::arg_text(k->table)});
      druofree(kh, k->heap, &k->pair_cda);
      return 1;
    }
  }
  for (std::int32_t done = 0; done < count; done += kDrebkBinds) {
    const std::int32_t n = count - done < kDrebkBinds ? count - done : kDrebkBinds;
    fillkeys(k, keys + done, n);
    // Each key is in the map at most once, so one fetch of 40 rows holds them all.
    if (VEXFET(k->pair_cda, kDrebkBinds) != 0 && k->pair_cda->return_code != kNoRows)
      return druedbint(kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->pair_cda->return_code,
                       {plat::arg_text(k->table)});
    const auto got = static_cast<std::int32_t>(k->pair_cda->rows_processed);
    for (std::int32_t i = 0; i < got; ++i) {
      const char* copy = drubadd(into, k->pairkeys[i]);
      if (copy == nullptr) return 1;
      mapped[*found] = copy;
      ids[*found] = k->pairids[i];
      ++*found;
    }
  }
  return 0;
}

int drebkdelk(DrebkMap* k, std::int32_t count, const char* const* keys) {
  if (count <= 0) return 0;
  if (checkkeys(k, count, keys) != 0) return 1;
  const std::string sql = withtable("     delete from %s where textkey in (      ", k->table) + kBinds;
  if (ready40(k, &k->delk_cda, sql, true) != 0) return 1;
  for (std::int32_t done = 0; done < count; done += kDrebkBinds) {
    const std::int32_t n = count - done < kDrebkBinds ? count - done : kDrebkBinds;
    fillkeys(k, keys + done, n);
    if (VEXN(k->delk_cda, 1, 0) != 0)
      return druedbint(k->kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->delk_cda->return_code,
                       {stmtarg(druesql(sql.c_str())), stmtarg(rowsfrom(n, "keys", keys[done]))});
  }
  return 0;
}

int drebkdeld(DrebkMap* k, std::int32_t count, const std::uint32_t* ids) {
  if (count <= 0) return 0;
  const std::string sql = withtable("     delete from %s where docid in (      ", k->table) + kBinds;
  if (ready40(k, &k->deld_cda, sql, false) != 0) return 1;
  for (std::int32_t done = 0; done < count; done += kDrebkBinds) {
    const std::int32_t n = count - done < kDrebkBinds ? count - done : kDrebkBinds;
    for (int i = 0; i < kDrebkBinds; ++i) {
      k->idslots[i] = i < n ? ids[done + i] : 0;
      k->bind_ind[i] = i < n ? 0 : -1;
    }
    if (VEXN(k->deld_cda, 1, 0) != 0)
      return druedbint(k->kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->deld_cda->return_code,
                       {stmtarg(druesql(sql.c_str())), stmtarg(rowsfrom(n, "ids", std::to_string(ids[done])))});
  }
  return 0;
}

int drebkdelr(DrebkMap* k, std::uint32_t first, std::uint32_t count) {
  KernelHandle* kh = k->kh;
  if (count == 0) return 0;
  bool fresh = false;
  const std::string sql = withtable("     delete from %s where docid between :lowerid and :upperid", k->table);
  if (ready(k, &k->delr_cda, sql, &fresh) != 0) return 1;
  if (fresh && (VBNDRV(k->delr_cda, ":lowerid", -1, &k->range[0], 4, vci::kExtUnsigned) != 0 ||
                VBNDRV(k->delr_cda, ":upperid", -1, &k->range[1], 4, vci::kExtUnsigned) != 0)) {
    druedbint(kh, kDrebkErrBind, plat::kKindError, kSrc, __LINE__, k->delr_cda->return_code,
              {stmtarg(druesql(sql.c_str()))});
    druofree(kh, k->heap, &k->delr_cda);
    return 1;
  }
  k->range[0] = first;
  k->range[1] = first + (count - 1);
  if (VEXN(k->delr_cda, 1, 0) != 0)
    return druedbint(kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->delr_cda->return_code,
                     {stmtarg(druesql(sql.c_str())),
                      stmtarg("ids " + std::to_string(k->range[0]) + " to " + std::to_string(k->range[1]))});
  return 0;
}

// Closes the reverse lookup's query and forgets its state.
void revclose(DrebkMap* k) {
  druofree(k->kh, k->heap, &k->rev_cda);
  k->rev_mode = 0;
  k->rev_held = k->rev_pos = 0;
  k->rev_end = 0;
  k->rev_low = k->rev_last = 0;
  k->rev_idle = false;
  k->rev_list[0] = '\0';
}

// Ends the reverse lookup's run at the end of a query and keeps it parsed
// for the next query's keys: a query of a few hits spent a tenth of its
// time parsing it, binding its forty ids and defining its columns again.
// The cancel ends its read, so that no read stays open on the connection
// it ran on (on the session's own, past the commit of a transaction the
// handler had open).  One parsed for a view is closed.
void revrest(DrebkMap* k) {
  if (k->rev_cda == nullptr) return;
  if (k->rev_list[0] == '\0' || VCAN(k->rev_cda) != 0) {
    revclose(k);
    return;
  }
  k->rev_held = k->rev_pos = 0;
  k->rev_end = 0;
  k->rev_low = k->rev_last = 0;
  k->rev_idle = true;
}

// Parses the reverse lookup for `mode` with the list table and view.
int revparse(DrebkMap* k, const char* list_table, const char* view, std::int32_t mode) {
  KernelHandle* kh = k->kh;
  if (!drudisname(list_table) || (view != nullptr && !drudisname(view)))
    return druepush(kh, 0, kDrudBadName, plat::kKindError, {plat::arg_text(view != nullptr ? view : list_table)});
  if (keyarea(k, &k->revkeys, kDrebkArray) != 0) return 1;
  std::string sql = mode == 1 ? "select /*+ ALL_ROWS */ k.textkey,docid from " : "select k.textkey,docid from ";
  sql += k->table;
  sql += " k ";
  if (view != nullptr) sql += std::string(",") + view + " v";
  // Mode 1 answers the ids in the first 39 binds and every id from the
  // 40th on.  The translator adds the bound "docid >= the least of them"
  // that the condition implies, so that the backend seeks to the first id
  // asked in the (DOCID, TEXTKEY) index and steps on from there.
  sql += mode == 1 ? std::string(" where (docid in ( ") + kRevBinds + ") or docid>=:b39)"
                   : std::string(" where docid in( ") + kRevBinds + ",:b39)";
  std::string tail(kRevTail);
  tail.replace(tail.find("%(2)s"), 5, list_table);
  tail.replace(tail.find("%(6)s"), 5, view != nullptr ? "v.textkey=k.textkey" : "k.textkey is not null");
  sql += tail;
  if (druoprs(kh, k->heap, sql.c_str(), &k->rev_cda) != 0) return 1;
  if (VDEFIN(k->rev_cda, 1, k->revkeys, kDrebkKeySize, vci::kExtString) != 0 ||
      VDEFIN(k->rev_cda, 2, k->fetched, 4, vci::kExtUnsigned) != 0) {
    druedbint(kh, kDrebkErrDefine, plat::kKindError, kSrc, __LINE__, k->rev_cda->return_code,
              {stmtarg(druesql(sql.c_str()))});
    revclose(k);
    return 1;
  }
  for (int i = 0; i < kDrebkBinds; ++i) {
    if (VBNDRV(k->rev_cda, k->names[i], -1, &k->revids[i], 4, vci::kExtUnsigned) != 0) {
      druedbint(kh, kDrebkErrBind, plat::kKindError, kSrc, __LINE__, k->rev_cda->return_code,
                {stmtarg(druesql(sql.c_str()))});
      revclose(k);
      return 1;
    }
  }
  k->rev_mode = mode;
  k->rev_idle = false;
  const std::size_t listlen = std::strlen(list_table);
  if (view == nullptr && listlen < sizeof k->rev_list)
    std::memcpy(k->rev_list, list_table, listlen + 1);
  else
    k->rev_list[0] = '\0';
  return 0;
}

// Executes the reverse lookup for ids[0 .. n-1] and fetches the first
// rows.  Mode 0: at most 40 ids, 0 in the binds after them.  Mode 1: the
// first 39 ids and the 40th as the lower bound of the ids from there on
// (of those asked now and by the later calls the query serves); fewer than
// 40 ids (a call that starts the query again) give their last as the
// bound and their first in the binds after the others, so that every
// bind holds an id asked.
int revexec(DrebkMap* k, const std::uint32_t* ids, std::int32_t n) {
  for (int i = 0; i < kDrebkBinds; ++i) k->revids[i] = 0;
  k->rev_state = k->rev_mem != nullptr ? drebkmemstate(k->rev_mem) : 0;
  if (k->rev_mode == 1) {
    const std::int32_t bound = n < kDrebkBinds ? n - 1 : kDrebkBinds - 1;
    for (std::int32_t i = 0; i < kDrebkBinds - 1; ++i) k->revids[i] = ids[i < bound ? i : 0];
    k->revids[kDrebkBinds - 1] = ids[bound];
    k->rev_low = ids[0];
  } else {
    for (std::int32_t i = 0; i < n; ++i) k->revids[i] = ids[i];
  }
  k->rev_held = k->rev_pos = 0;
  k->rev_end = 0;
  const int rc = VEXFET(k->rev_cda, kDrebkArray);
  if (rc != 0 && k->rev_cda->return_code != kNoRows) {
    druedbint(
        k->kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->rev_cda->return_code,
        {stmtarg(std::string("text keys of ids in ") + k->table), stmtarg(rowsfrom(n, "ids", std::to_string(ids[0])))});
    revclose(k);
    return 1;
  }
  k->rev_held = static_cast<std::int32_t>(k->rev_cda->rows_processed);
  k->rev_end = rc != 0 ? 1 : 0;
  return 0;
}

// Makes the next fetched row available: 0; 2 when the query has no more
// rows; 1 on failure.
int revrow(DrebkMap* k) {
  if (k->rev_pos < k->rev_held) return 0;
  if (k->rev_end) return 2;
  const std::uint32_t before = k->rev_cda->rows_processed;
  const int rc = VFEN(k->rev_cda, kDrebkArray);
  if (rc != 0 && k->rev_cda->return_code != kNoRows) {
    druedbint(k->kh, kDrebkErrLookup, plat::kKindError, kSrc, __LINE__, k->rev_cda->return_code,
              {stmtarg(std::string("text keys of ids in ") + k->table)});
    revclose(k);
    return 1;
  }
  k->rev_held = static_cast<std::int32_t>(k->rev_cda->rows_processed - before);
  k->rev_pos = 0;
  k->rev_end = rc != 0 ? 1 : 0;
  return k->rev_held > 0 ? 0 : 2;
}

// Merges the fetched rows with ids[*l .. n-1]: a matched id's key goes to
// the key buffer and keys[*found], its byte moves to bytes[*found].  Stops
// when the ids or the rows run out.  0; 2 when the rows ran out; 1.
int revmerge(DrebkMap* k, const std::uint32_t* ids, std::int32_t n, std::int32_t* l, std::int32_t* found, char** keys,
             std::uint8_t* bytes) {
  // What the rows answer is held for the session while the held keys
  // stand for the state the running query was executed in.
  DrebkmemTable* mem = k->rev_mem != nullptr && drebkmemsame(k->rev_mem, k->rev_state) ? k->rev_mem : nullptr;
  while (*l < n) {
    const int rc = revrow(k);
    if (rc == 2 && mem != nullptr) {
      // No more rows: the ids left have no key.
      for (std::int32_t i = *l; i < n; ++i) drebkmemput(mem, ids[i], nullptr);
    }
    if (rc != 0) return rc;
    const std::uint32_t row = k->fetched[k->rev_pos];
    if (row == ids[*l]) {
      char* copy = drubadd(k->keybuf, k->revkeys[k->rev_pos]);
      if (copy == nullptr) return 1;
      if (mem != nullptr) drebkmemput(mem, row, copy);
      keys[*found] = copy;
      if (bytes != nullptr) bytes[*found] = bytes[*l];
      ++*found;
      ++*l;
      ++k->rev_pos;
    } else if (ids[*l] < row) {
      if (mem != nullptr) drebkmemput(mem, ids[*l], nullptr);
      ++*l;
    } else {
      ++k->rev_pos;
    }
  }
  return 0;
}

// Answers ids[0 .. count-1] from the keys held in `mem` when every one of
// them is held: 0 with the keys in the key buffer and keys[], their bytes
// moved as revmerge moves them; -1 when one is not held (keys[] then holds
// nothing of use); 1 on failure.  The held keys are looked up once, into
// keys[i] (null for an id without one), then copied in order: keys[found]
// is written after keys[i] is read, found <= i.
int revheld(DrebkMap* k, const DrebkmemTable* mem, std::int32_t count, const std::uint32_t* ids, std::int32_t* found,
            char** keys, std::uint8_t* bytes) {
  for (std::int32_t i = 0; i < count; ++i) {
    const char* key = nullptr;
    const int held = drebkmemget(mem, ids[i], &key);
    if (held < 0) return -1;
    keys[i] = held == 1 ? const_cast<char*>(key) : nullptr;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (keys[i] == nullptr) continue;
    char* copy = drubadd(k->keybuf, keys[i]);
    if (copy == nullptr) return 1;
    keys[*found] = copy;
    if (bytes != nullptr) bytes[*found] = bytes[i];
    ++*found;
  }
  return 0;
}

// The reverse lookup's mode for a first call with ids[0 .. count-1]: 1
// (one open-ended query serving this and the later calls) with a view and
// more than 40 ids, and without a view for more than 40 ids that lie close
// together; else 0 (a query per 40 ids).  The open-ended query seeks to
// the first id in the map's (DOCID, TEXTKEY) index and reads each row of
// the ids' span from there (about a third of a lookup by id), while a
// query per 40 ids looks each id up; so the ids are close together when
// reading their span costs less than looking each of them up.
std::int32_t revmode(const std::uint32_t* ids, std::int32_t count, const char* view) {
  if (count <= kDrebkBinds) return 0;
  if (view != nullptr) return 1;
  const std::uint64_t span = static_cast<std::uint64_t>(ids[count - 1]) - ids[0] + 1;
  return span / 3 < static_cast<std::uint64_t>(count) ? 1 : 0;
}

int drebkrev(DrebkMap* k, const char* list_table, std::int32_t count, const std::uint32_t* ids, std::int32_t* found,
             char** keys, std::uint8_t* bytes, const char* view) {
  *found = 0;
  if (count <= 0) return 0;
  if (k->keybuf == nullptr) return druepush(k->kh, 0, kDrebkErrNames, plat::kKindError, {plat::arg_int(k->policy_id)});
  // Ids whose keys the session holds from an earlier read in this state
  // need no statement.  A view's rows are not held: they are the view's.
  k->rev_mem = view == nullptr ? drebkmemopen(k->kh->connection, k->table, list_table) : nullptr;
  if (k->rev_mem != nullptr) {
    const int rc = revheld(k, k->rev_mem, count, ids, found, keys, bytes);
    if (rc != -1) return rc;
  }
  // A query's first call chooses the mode: the lookup kept from an earlier
  // query serves when it was parsed for that mode and list table.
  bool first = false;
  if (k->rev_cda != nullptr && k->rev_idle) {
    k->rev_idle = false;
    first = view == nullptr && revmode(ids, count, view) == k->rev_mode && std::strcmp(list_table, k->rev_list) == 0;
    if (!first) revclose(k);
  }
  if (k->rev_cda == nullptr) {
    if (revparse(k, list_table, view, revmode(ids, count, view)) != 0) return 1;
    first = true;
  }
  if (first) {
    if (k->rev_mode == 1 && revexec(k, ids, count) != 0) return 1;
  } else if (k->rev_mode == 1 && ids[0] <= k->rev_last) {
    // Ids at or below those of an earlier call: the running query may have
    // passed their rows already, so it starts again from these ids.
    if (revexec(k, ids, count) != 0) return 1;
  }
  std::int32_t l = 0;
  if (k->rev_mode == 1) {
    const int rc = revmerge(k, ids, count, &l, found, keys, bytes);
    k->rev_last = ids[count - 1];
    if (rc == 1) return 1;
    return rc == 2 || (k->rev_end && k->rev_pos >= k->rev_held) ? 2 : 0;
  }
  for (std::int32_t j = 0; j < count; j += kDrebkBinds) {
    const std::int32_t n = count - j < kDrebkBinds ? count - j : kDrebkBinds;
    if (revexec(k, ids + j, n) != 0) return 1;
    l = j;
    if (revmerge(k, ids, j + n, &l, found, keys, bytes) == 1) return 1;
  }
  return 0;
}

int drebkddl(DrebkMap* k, std::int32_t mode);

int drebkcls(DrebkMap* k, std::int32_t code) {
  for (vci::CursorArea** c : {&k->ins_cda, &k->look_cda, &k->delk_cda, &k->delr_cda, &k->deld_cda, &k->pair_cda})
    druofree(k->kh, k->heap, c);
  revrest(k);
  if (code > 0 && k->keybuf != nullptr) drubreset(k->keybuf, 0);
  return 0;
}

// Pushes 51201 naming `object`; answers 1.
int stepfail(DrebkMap* k, const char* object) {
  return druepush(k->kh, 0, kDrebkErrStep, plat::kKindError, {plat::arg_text(object)});
}

int mkseq(DrebkMap* k) {
  DrudSequence seq{1, 1, 1, -1, 0, 0, 0, 1};
  return drudcrseq(k->kh, k->sequence, seq) != 0 ? stepfail(k, k->sequence) : 0;
}

int mkindexes(DrebkMap* k) {
  static const char* const keycol[] = {"TEXTKEY"};
  static const char* const idcols[] = {"DOCID", "TEXTKEY"};
  DrudIndex kik{k->keyindex, 1, k->table, keycol, 1, nullptr, nullptr, nullptr};
  drudclauses(k->attrs, kDrebAttrKikClauses, &kik.tablespace, &kik.storage, &kik.clause);
  if (drudcridx(k->kh, &kik, 1) != 0) return stepfail(k, k->keyindex);
  DrudIndex kid{k->idindex, 1, k->table, idcols, 2, nullptr, nullptr, nullptr};
  drudclauses(k->attrs, kDrebAttrKidClauses, &kid.tablespace, &kid.storage, &kid.clause);
  if (drudcridx(k->kh, &kid, 1) != 0) return stepfail(k, k->idindex);
  revclose(k);
  return drebkcls(k, 0);
}

int drebkddl(DrebkMap* k, std::int32_t mode) {
  switch (mode) {
    case 0: {
      if (mkseq(k) != 0) return 1;
      DrudColumn cols[] = {{"VARCHAR2(256)", "TEXTKEY", vci::kExtString},
                           {"NUMBER(38)", "DOCID", vci::kExtInteger},
                           {nullptr, nullptr, 0}};
      DrudTable t{k->table, nullptr, nullptr, nullptr, cols, 0};
      drudclauses(k->attrs, kDrebAttrKtbClauses, &t.tablespace, &t.storage, &t.clause);
      char buf[1024];
      return drudcrtab(k->kh, &t, buf, sizeof buf, 1) != 0 ? stepfail(k, k->table) : 0;
    }
    case 1: return mkindexes(k);
    case 2:
      drebkcls(k, 0);
      revclose(k);
      if (druddrpseq(k->kh, k->sequence) != 0) return stepfail(k, k->sequence);
      return druddrptab(k->kh, k->table) != 0 ? stepfail(k, k->table) : 0;
    case 3:
      drebkcls(k, 0);
      revclose(k);
      if (drudtrunc(k->kh, k->table) != 0) return stepfail(k, k->table);
      if (mkseq(k) != 0) return 1;
      return mkindexes(k);
    default: return druepushint(k->kh, 0, kDrebkErrBadMode, plat::kKindError, kSrc, __LINE__, {plat::arg_int(mode)});
  }
}

int drebkfree(DrebkMap* k) {
  drebkcls(k, 3);
  revclose(k);
  if (k->keybuf != nullptr) drubdestroy(k->keybuf);
  k->keybuf = nullptr;
  for (DrebkKeys* area : {&k->slots, &k->revkeys, &k->pairkeys})
    if (*area != nullptr) drumfree(k->kh, k->kh->heaps, k->heap, area);
  DrebkMap* q = k;
  return drumfree(k->kh, k->kh->heaps, k->heap, &q);
}

}  // namespace

DrebkMap* drebkcreate(KernelHandle* kh, plat::Heap* heap) {
  auto* k = drdobjnew<DrebkMap>(kh, heap, [](DrebkMap& m) {
    m.tmpl = DrdTemplate{0, 0, nullptr};
    m.bnd = drebkbnd;
    m.ins = drebkins;
    m.rev = drebkrev;
    m.look = drebklook;
    m.deld = drebkdeld;
    m.delk = drebkdelk;
    m.delr = drebkdelr;
    m.ddl = drebkddl;
    m.cls = drebkcls;
    m.free = drebkfree;
    m.pairs = drebkpairs;
    m.put = drebkput;
  });
  if (k == nullptr) return nullptr;
  // "b00" .. "b39", written directly: a map is made for every query, and
  // forty formatted prints cost a rare word's query more than its lookup.
  for (int i = 0; i < kDrebkBinds; ++i) {
    k->names[i][0] = 'b';
    k->names[i][1] = static_cast<char>('0' + i / 10);
    k->names[i][2] = static_cast<char>('0' + i % 10);
    k->names[i][3] = '\0';
  }
  return k;
}
