// The dictionary cache's life, its loading from the dictionary and its
// dumps: drdmcreate, drdmfree, drdmdrop, drdmdump, drdmdumpall, and the
// loaders drdmload, drdmattrs, drdmaddpref and drdmpolid used by drdc.cc.
//
// Loading a policy runs, on cursors parsed once at creation:
//
//   policy select (one row, by id) --> staging policy record
//   get_preferences (by the staged id) --> ten preference ids, 0 = default
//   for each id not loaded yet:
//     get_pref_details --> staging preference record
//     attribute select, three rows a fetch --> its attribute records
//     the staging record is copied into a new record of the cache
//   the staging policy record is copied into the policy table
//
// The staging records are what the cursors are bound and defined to, so
// every execute reads and every fetch writes them.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "kernel/dracn.h"
#include "kernel/drd_internal.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/core/heap.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drd\\drdm";

// The statements of the cache, exactly as the dictionary expects them.
constexpr const char* kDrdPolicySql =
    "   Select      pol_id     ,pol_name     ,pol_owner     ,nvl(pol_tablename, 'UNDEFINED')     "
    ",nvl(pol_text_expr, 'UNDEFINED')     ,nvl(pol_text_type, '0')     ,nvl(pol_key_name, 'UNDEFINED')     "
    ",nvl(pol_key_type, '0')     ,nvl(pol_ln_name, 'UNDEFINED')     ,nvl(pol_ln_type,  0)     "
    ",nvl(txi_suffix, '1')    FROM     dr$text_index, dr$policy    where txi_pol_id(+) = pol_id and pol_id = "
    ":cid  union  select    src_id     ,src_name     ,src_owner     ,nvl(src_table_name, 'UNDEFINED')     "
    ",nvl(src_column_name, 'UNDEFINED')     ,src_refresh     ,to_char(src_next)     ,nvl(src_sid, 0)     "
    ",src_owner     ,nvl(src_sid, 0)     ,src_name   from dr$source    where src_id = :cid ";
constexpr const char* kDrdPrefsSql =
    "  begin drdinte.get_preferences(:cid, :prids);  exception when dr_def.kestrel_error then drue.raise; end;";
constexpr const char* kDrdDetailsSql =
    " begin       drdinte.get_pref_details(:prid, :prname, :clid, :obid);  exception       when "
    "dr_def.kestrel_error then drue.raise;  end;";
constexpr const char* kDrdAttrSql =
    " select at.pat_name, nvl(at.pat_value,'UNDEFINED'), oa.oat_ordinal,          decode(oat_datatype, 'STRING', "
    "1, 0),         decode(oat_optional, 'Y', 1, 0)  from    dr$preference pr   ,dr$preference_attribute at   "
    ",dr$object_attribute oa where     pr.pre_id = :preference and pr.pre_id = at.pat_pre_id and pr.pre_obj_id = "
    "oa.oat_obj_id and pr.pre_cla_id = oa.oat_cla_id  and oa.oat_name = at.pat_name order by at.pat_name, "
    "at.pat_seq";
constexpr const char* kDrdPolicyIdSql =
    " begin       dr_utl.get_policy_id(:colspec, :cid);  exception       when dr_def.kestrel_error then "
    "drue.raise;  end;";

// Text a null name column arrives as, and the value of an unset attribute.
constexpr const char* kDrdUndefined = "UNDEFINED";

// Rows of one attribute fetch, and the sizes of its name and value slots.
constexpr int kDrdAttrRows = 3;
constexpr std::size_t kDrdAttrNameSize = 100;

// Longest column specification sent to get_policy_id, and its buffer.
constexpr std::size_t kDrdColspecMax = 97;

// Attribute records a preference starts with; the array doubles up to
// kDrdAttrLimit.
constexpr std::int32_t kDrdAttrFirst = 16;

// Class names of the dump, classes 1 to 7.
constexpr const char* kDrdClassNames[] = {"Data Store", "Compressor", "Filter", "Lexer",
                                          "Word List",  "Stop List",  "Engine"};

// Pushes the database's message for the area's return code, then internal
// error `number` naming this file and `line`.  Answers 1.
int dbfail(KernelHandle* kh, vci::CursorArea* cda, int number, int line) {
  return druedbint(kh, number, plat::kKindError, kSrc, line, cda->return_code);
}

// True when `name` may be formatted into a statement as a name: a plain
// identifier (an ASCII letter, then letters, digits, '_', '$', '#'; at most
// 30 bytes), or empty when `may_be_empty`.
bool plain_name(const char* name, bool may_be_empty) {
  const std::size_t n = std::strlen(name);
  if (n == 0) return may_be_empty;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (n > 30 || !letter(name[0])) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

// Checks the names of the staged policy that the document services format
// into statements: owner, table, text column, line column and each key
// column.  0; 1 with 50201 (policy id, field, value) pushed.
int check_names(KernelHandle* kh, const DrdPolicy* p) {
  struct Field {
    const char* what;   // field name for the message
    const char* value;  // its text
    bool may_be_empty;  // a null column (no name) is allowed
  };
  const Field fields[] = {{"owner", p->owner, false},
                          {"table", p->table, false},
                          {"column", p->column, false},
                          {"line column", p->linecol, true}};
  for (const Field& f : fields)
    if (!plain_name(f.value, f.may_be_empty))
      return druepushint(kh, 0, kDrdErrBadName, plat::kKindError, kSrc, __LINE__,
                         {plat::arg_int(p->id), plat::arg_text(f.what), plat::arg_text(f.value)});
  // Key columns: names joined by ','.
  char key[kDrdKeySize];
  std::memcpy(key, p->keycol, sizeof key);
  key[sizeof key - 1] = '\0';
  if (key[0] == '\0') return 0;
  for (char* part = key;;) {
    char* comma = std::strchr(part, ',');
    if (comma != nullptr) *comma = '\0';
    if (!plain_name(part, false))
      return druepushint(kh, 0, kDrdErrBadName, plat::kKindError, kSrc, __LINE__,
                         {plat::arg_int(p->id), plat::arg_text("key column"), plat::arg_text(p->keycol)});
    if (comma == nullptr) return 0;
    part = comma + 1;
  }
}

// Grows the attribute array of `pref` to hold one more record.  0; 1 with
// 10900 pushed.
int grow_attrs(KernelHandle* kh, DrdCache* cache, DrdPref* pref) {
  if (pref->count < pref->capacity) return 0;
  std::int32_t want = pref->capacity == 0 ? kDrdAttrFirst : pref->capacity * 2;
  if (want > kDrdAttrLimit) want = kDrdAttrLimit;
  void* mem =
      drumrealloc(kh, kh->heaps, cache->heap, pref->attrs, static_cast<std::size_t>(want) * sizeof(DrdAttr), DRUM_HERE);
  if (mem == nullptr) return 1;
  pref->attrs = static_cast<DrdAttr*>(mem);
  pref->capacity = want;
  return 0;
}

// Releases the attribute array and value texts of a preference record.
void free_attrs(KernelHandle* kh, DrdCache* cache, DrdPref* pref) {
  if (pref->values != nullptr) drubdestroy(pref->values);
  pref->values = nullptr;
  if (pref->attrs != nullptr) drumfree(kh, kh->heaps, cache->heap, &pref->attrs);
  pref->count = 0;
  pref->capacity = 0;
}

// Stores attribute row `i` of the fetch arrays as the next attribute of
// `pref`.  0; 1 with the error pushed (memory).
int store_attr(KernelHandle* kh, DrdCache* cache, DrdPref* pref, const char* name, const char* value, std::int32_t code,
               std::int32_t type) {
  if (grow_attrs(kh, cache, pref) != 0) return 1;
  DrdAttr* a = &pref->attrs[pref->count];
  std::memset(a, 0, sizeof *a);
  langbcopy(kh->lang, a->name, sizeof a->name, name, std::strlen(name));
  const bool undefined = std::strcmp(value, kDrdUndefined) == 0;
  if (type == 1) {
    a->text = drubadd(pref->values, undefined ? "" : value);
    if (a->text == nullptr) return 1;
  } else {
    const long n = undefined ? 0 : std::strtol(value, nullptr, 10);
    a->number = static_cast<std::int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
  }
  a->code = code;
  a->type = type;
  ++pref->count;
  return 0;
}

}  // namespace

// ---- loading ----------------------------------------------------------------

int drdmattrs(KernelHandle* kh, DrdCache* cache) {
  DrdPref* pref = &cache->stage_pref;
  vci::CursorArea* cda = cache->attrs_cur;
  char names[kDrdAttrRows][kDrdAttrNameSize] = {};
  char values[kDrdAttrRows][kDrdValueSize] = {};
  std::int32_t codes[kDrdAttrRows] = {};
  std::int32_t types[kDrdAttrRows] = {};
  std::int32_t optional[kDrdAttrRows] = {};
  std::int16_t ind[5][kDrdAttrRows] = {};

  if (VBNDRV(cda, ":preference", -1, &pref->id, sizeof pref->id, vci::kExtInteger) != 0)
    return dbfail(kh, cda, kDrdErrBind, __LINE__);
  struct Define {
    void* data;         // first row of the array
    std::int32_t size;  // bytes of one row
    int type;           // external type
  };
  const Define defines[] = {{names, kDrdAttrNameSize, vci::kExtString},
                            {values, kDrdValueSize, vci::kExtString},
                            {codes, sizeof codes[0], vci::kExtInteger},
                            {types, sizeof types[0], vci::kExtInteger},
                            {optional, sizeof optional[0], vci::kExtInteger}};
  for (int i = 0; i < 5; ++i)
    if (VDEFIN(cda, i + 1, defines[i].data, defines[i].size, defines[i].type, -1, ind[i]) != 0)
      return dbfail(kh, cda, kDrdErrDefine, __LINE__);
  if (VEXN(cda, 1, 0) != 0) return dbfail(kh, cda, kDrdErrAttrSelect, __LINE__);

  pref->values = drubcreate(kh, cache->heap, kDrdValueSize, 0, kDrdValueSize);
  if (pref->values == nullptr) return 1;
  for (;;) {
    const int rc = VFEN(cda, kDrdAttrRows);
    if (rc != 0 && rc != 1403) return dbfail(kh, cda, kDrdErrExecute, __LINE__);
    // The rows new in this batch: the cursor's count less what is stored,
    // never more than the arrays hold (rows past the limit are dropped).
    std::int64_t fresh = static_cast<std::int64_t>(cda->rows_processed) - pref->count;
    if (fresh > kDrdAttrRows) fresh = kDrdAttrRows;
    for (std::int64_t r = 0; r < fresh && pref->count < kDrdAttrLimit; ++r) {
      const char* value = ind[1][r] == -1 ? kDrdUndefined : values[r];
      const std::int32_t code = ind[2][r] == -1 ? 0 : codes[r];
      const std::int32_t type = ind[3][r] == -1 ? 0 : types[r];
      if (store_attr(kh, cache, pref, names[r], value, code, type) != 0) return 1;
    }
    if (rc == 1403) return 0;
  }
}

int drdmaddpref(KernelHandle* kh, DrdCache* cache) {
  if (drdpfind(kh, cache->stage_pref.id) != nullptr) return 0;
  if (cache->npref >= kDrdPrefLimit) return druepush(kh, 0, kDrdErrTooManyPrefs, plat::kKindError);
  auto* pref = static_cast<DrdPref*>(drumalloc(kh, kh->heaps, cache->heap, 1, sizeof(DrdPref), DRUM_HERE));
  if (pref == nullptr) return 1;
  *pref = cache->stage_pref;
  cache->stage_pref.attrs = nullptr;  // now owned by the new record
  cache->stage_pref.values = nullptr;
  cache->prefs[cache->npref++] = pref;
  return 0;
}

// Loads preference `id` (not loaded yet) into the cache.  0; 1 with the
// error pushed.
static int drdmloadpref(KernelHandle* kh, DrdCache* cache, std::int32_t id) {
  std::memset(&cache->stage_pref, 0, sizeof cache->stage_pref);
  cache->stage_pref.id = id;
  int rc = 0;
  if (VEXN(cache->details_cur, 1, 0) != 0)
    rc = dbfail(kh, cache->details_cur, kDrdErrExecute, __LINE__);
  else if (drdmattrs(kh, cache) != 0 || drdmaddpref(kh, cache) != 0)
    rc = 1;
  free_attrs(kh, cache, &cache->stage_pref);  // what was not handed to a new record
  return rc;
}

DrdPolicy* drdmload(KernelHandle* kh, DrdCache* cache, std::int32_t id) {
  DrdPolicy* stage = &cache->stage_pol;
  vci::CursorArea* cda = cache->policy_cur;
  std::memset(stage, 0, sizeof *stage);
  std::memset(cache->prids, 0, sizeof cache->prids);
  std::memset(cache->prind, 0, sizeof cache->prind);
  cache->prcount = 0;
  stage->id = id;
  if (VBNDRV(cda, ":cid", -1, &stage->id, sizeof stage->id, vci::kExtInteger) != 0) {
    dbfail(kh, cda, kDrdErrBind, __LINE__);
    return nullptr;
  }
  // Exactly one row: a second fetch must find the end.
  if (VEXN(cda, 1, 0) != 0 || VFETCH(cda) != 0) {
    dbfail(kh, cda, kDrdErrPolicyRow, __LINE__);
    return nullptr;
  }
  DrdPolicy fetched = *stage;
  const int more = VFETCH(cda);
  if (more != 1403) {
    druedbint(kh, kDrdErrPolicyRow, plat::kKindError, kSrc, __LINE__, more == 0 ? 1422 : cda->return_code);
    return nullptr;
  }
  *stage = fetched;
  if (check_names(kh, stage) != 0) return nullptr;

  if (VEXN(cache->prefs_cur, 1, 0) != 0) {
    dbfail(kh, cache->prefs_cur, kDrdErrExecute, __LINE__);
    return nullptr;
  }
  // get_preferences fills prids by class position; a 0 (or no element)
  // means the class's default preference, whose id is the class number.
  std::int32_t ids[kDrdClasses];
  for (int i = 0; i < kDrdClasses; ++i) {
    const bool given = static_cast<std::uint32_t>(i) < cache->prcount && cache->prind[i] != -1;
    ids[i] = given && cache->prids[i] != 0 ? cache->prids[i] : i + 1;
  }
  for (int i = 0; i < kDrdClasses; ++i) {
    if (drdpfind(kh, ids[i]) == nullptr && drdmloadpref(kh, cache, ids[i]) != 0) return nullptr;
    stage->comp[i].pref_id = ids[i];
    stage->comp[i].object = nullptr;
  }
  void* elem = nullptr;
  const std::uint32_t key = static_cast<std::uint32_t>(id);
  if (druhinsert(cache->policies, &key, sizeof key, &elem) != 0) return nullptr;
  std::memcpy(elem, stage, sizeof *stage);
  return static_cast<DrdPolicy*>(elem);
}

int drdmpolid(KernelHandle* kh, DrdCache* cache, const char* colspec, std::int32_t* id) {
  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, cache->heap, kDrdPolicyIdSql, &cda) != 0) return 1;  // 50800 or 50801 pushed
  char spec[kDrdColspecMax + 1] = {};
  std::strncpy(spec, colspec, kDrdColspecMax);
  std::int32_t cid = 0;
  std::int16_t cid_ind = -1;
  int rc = 0;
  if (VBNDRV(cda, ":colspec", -1, spec, sizeof spec, vci::kExtString) != 0)
    rc = dbfail(kh, cda, kDrdErrBind, __LINE__);
  else if (VBNDRV(cda, ":cid", -1, &cid, sizeof cid, vci::kExtInteger, -1, &cid_ind) != 0)
    rc = dbfail(kh, cda, kDrdErrDefine, __LINE__);
  else if (VEXN(cda, 1, 0) != 0)
    rc = dbfail(kh, cda, kDrdErrExecute, __LINE__);
  druofree(kh, cache->heap, &cda);
  if (rc == 0) *id = cid;
  return rc;
}

// ---- life ---------------------------------------------------------------------

int drdmcreate(KernelHandle* kh) {
  if (kh->dictionary != nullptr) return 0;
  void* mem = drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrdCache), DRUM_HERE);
  if (mem == nullptr) return 1;
  auto* cache = new (mem) DrdCache{};
  kh->dictionary = cache;
  if (drumheap(kh, kh->heaps, &cache->heap, kh->session_heap, DRUM_HERE) != 0) return 1;
  if (druhcreate(kh, cache->heap, kDrdPolicyTableSize, sizeof(DrdPolicy), kDruhKindInt, &cache->policies) != 0)
    return 1;

  // The policy select and its eleven columns.
  if (druoprs(kh, cache->heap, kDrdPolicySql, &cache->policy_cur) != 0) return 1;
  DrdPolicy* p = &cache->stage_pol;
  struct Define {
    void* data;         // field of the staging record
    std::int32_t size;  // its size
    int type;           // external type
  };
  const Define defines[] = {
      {&p->id, sizeof p->id, vci::kExtInteger},         {p->name, sizeof p->name, vci::kExtString},
      {p->owner, sizeof p->owner, vci::kExtString},     {p->table, sizeof p->table, vci::kExtString},
      {p->column, sizeof p->column, vci::kExtString},   {&p->coltype, sizeof p->coltype, vci::kExtInteger},
      {p->keycol, sizeof p->keycol, vci::kExtString},   {&p->keytype, sizeof p->keytype, vci::kExtInteger},
      {p->linecol, sizeof p->linecol, vci::kExtString}, {&p->linetype, sizeof p->linetype, vci::kExtInteger},
      {p->suffix, sizeof p->suffix, vci::kExtString},
  };
  static_assert(std::size(defines) == sizeof(DrdCache::stage_ind) / sizeof(std::int16_t));
  for (std::size_t i = 0; i < std::size(defines); ++i)
    if (VDEFIN(cache->policy_cur, static_cast<int>(i) + 1, defines[i].data, defines[i].size, defines[i].type, -1,
               &cache->stage_ind[i]) != 0)
      return dbfail(kh, cache->policy_cur, kDrdErrDefine, __LINE__);

  // get_preferences: the staged policy id in, up to ten ids out.
  if (druoprs(kh, cache->heap, kDrdPrefsSql, &cache->prefs_cur) != 0) return 1;
  if (VBNDRV(cache->prefs_cur, ":cid", -1, &p->id, sizeof p->id, vci::kExtInteger) != 0)
    return dbfail(kh, cache->prefs_cur, kDrdErrBind, __LINE__);
  if (VBNDRA(cache->prefs_cur, ":prids", -1, cache->prids, sizeof cache->prids[0], vci::kExtInteger, -1, cache->prind,
             nullptr, nullptr, kDrdClasses, &cache->prcount) != 0)
    return dbfail(kh, cache->prefs_cur, kDrdErrDefine, __LINE__);

  // The attribute select: its binds and defines are made at each use.
  if (druoprs(kh, cache->heap, kDrdAttrSql, &cache->attrs_cur) != 0) return 1;

  // get_pref_details: the staged preference id in, its name, class and
  // object number out.
  if (druoprs(kh, cache->heap, kDrdDetailsSql, &cache->details_cur) != 0) return 1;
  DrdPref* s = &cache->stage_pref;
  struct Bind {
    const char* name;   // bind name
    void* data;         // field of the staging record
    std::int32_t size;  // its size
    int type;           // external type
  };
  const Bind binds[] = {{":prid", &s->id, sizeof s->id, vci::kExtInteger},
                        {":prname", s->name, sizeof s->name, vci::kExtString},
                        {":clid", &s->cls, sizeof s->cls, vci::kExtInteger},
                        {":obid", &s->obj, sizeof s->obj, vci::kExtInteger}};
  for (const Bind& b : binds)
    if (VBNDRV(cache->details_cur, b.name, -1, b.data, b.size, b.type) != 0)
      return dbfail(kh, cache->details_cur, kDrdErrDefine, __LINE__);
  return 0;
}

int drdmfree(KernelHandle* kh) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr) return 0;
  if (cache->heap != nullptr) {
    druofree(kh, cache->heap, &cache->details_cur);
    druofree(kh, cache->heap, &cache->policy_cur);
    druofree(kh, cache->heap, &cache->prefs_cur);
    druofree(kh, cache->heap, &cache->attrs_cur);
    if (cache->policies != nullptr) {
      void* elem = nullptr;
      while (druhnext(cache->policies, &elem) == 0) drdobjrel(kh, static_cast<DrdPolicy*>(elem));
      druhdestroy(cache->policies);
      cache->policies = nullptr;
    }
    for (std::int32_t i = 0; i < cache->npref; ++i) {
      free_attrs(kh, cache, cache->prefs[i]);
      drumfree(kh, kh->heaps, cache->heap, &cache->prefs[i]);
    }
    cache->npref = 0;
    free_attrs(kh, cache, &cache->stage_pref);
    drumheapfree(kh, kh->heaps, cache->heap);
    cache->heap = nullptr;
  }
  drumfree(kh, kh->heaps, kh->session_heap, &cache);
  kh->dictionary = nullptr;
  return 0;
}

int drdmdrop(KernelHandle* kh, std::int32_t id) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr || cache->policies == nullptr) return 0;
  const std::uint32_t key = static_cast<std::uint32_t>(id);
  void* elem = nullptr;
  druhfind(cache->policies, &key, &elem);
  if (elem == nullptr) return 0;
  drdobjrel(kh, static_cast<DrdPolicy*>(elem));
  druhremove(cache->policies, &key);
  return 0;
}

// ---- dumps ----------------------------------------------------------------------

int drdmdump(KernelHandle* kh, const DrdPolicy* p) {
  plat::File* out = kh->out;
  int rc = dracnprint(kh, out, "POLICY {\n");
  struct Line {
    const char* label;  // field label
    plat::Arg value;    // its value
  };
  const Line lines[] = {
      {"id", plat::arg_int(p->id)},
      {"polnam", plat::arg_text(p->name)},
      {"owner", plat::arg_text(p->owner)},
      {"table", plat::arg_text(p->table)},
      {"column", plat::arg_text(p->column)},
      {"coltype", plat::arg_int(p->coltype)},
      {"keycol", plat::arg_text(p->keycol)},
      {"keytype", plat::arg_int(p->keytype)},
      {"linecol", plat::arg_text(p->linecol)},
      {"linetype", plat::arg_int(p->linetype)},
  };
  for (const Line& l : lines) rc |= dracnprint(kh, out, "%15s = %s\n", {plat::arg_text(l.label), l.value});
  for (int cls = 1; cls <= static_cast<int>(std::size(kDrdClassNames)); ++cls) {
    char name[kDrdNameSize];
    langcopy(kh->lang, name, sizeof name, kDrdClassNames[cls - 1]);
    rc |= dracnprint(kh, out, "%15s {\n", {plat::arg_text(name)});
    if (const DrdPref* pref = drdpfind(kh, p->comp[cls - 1].pref_id); pref != nullptr) {
      rc |= dracnprint(kh, out, "%20s = %s\n", {plat::arg_text("id"), plat::arg_int(pref->id)});
      rc |= dracnprint(kh, out, "%20s = %s\n", {plat::arg_text("name"), plat::arg_text(pref->name)});
      rc |= dracnprint(kh, out, "%20s = %s\n", {plat::arg_text("objid"), plat::arg_int(pref->obj)});
    } else {
      rc |= dracnprint(kh, out, "%20s \n", {plat::arg_text("ERROR ...")});
    }
    rc |= dracnprint(kh, out, "%15s\n", {plat::arg_text("}")});
  }
  rc |= dracnprint(kh, out, "%15s\n", {plat::arg_text("}\n")});
  return rc != 0 ? 1 : 0;
}

int drdmdumpall(KernelHandle* kh) {
  DrdCache* cache = drdcache(kh);
  std::int16_t count = 0;
  int rc = 0;
  if (cache != nullptr && cache->policies != nullptr) {
    void* elem = nullptr;
    while (druhnext(cache->policies, &elem) == 0) {
      rc |= drdmdump(kh, static_cast<DrdPolicy*>(elem));
      ++count;
    }
  }
  rc |= dracnprint(kh, kh->out, "Number of policies loaded: %s\n", {plat::arg_s16p(&count)});
  return rc != 0 ? 1 : 0;
}
