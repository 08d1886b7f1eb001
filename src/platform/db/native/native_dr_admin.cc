// The administration package DR_ADMIN over the dictionary tables (see
// native_dr_admin.h).
//
// Each routine first reads and checks all of its arguments, then looks at
// the dictionary, and writes only once nothing is left to refuse, so a
// refused call changes nothing.  New ids are taken under the write lock
// (a FOR UPDATE query), so two sessions never take the same one.
#include "platform/db/native/native_dr_admin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/catalogue.h"
#include "platform/core/formatter.h"
#include "platform/db/call/errors.h"
#include "platform/db/native/native_dict_util.h"
#include "platform/db/native/native_registry.h"

namespace vdb {
namespace {

constexpr int kDrAdminRefused = 20000;                // application error of a refused call
constexpr std::string_view kDrAdminOwner = "ZYNSYS";  // owner of the dictionary and the defaults
constexpr std::size_t kDrAdminMaxKeys = 16;           // key columns a policy may have
constexpr std::size_t kDrAdminMaxKeyList = 256;       // bytes of the joined key column list
constexpr std::size_t kDrAdminMaxValue = 1023;        // bytes of an attribute value the kernel reads
constexpr std::int64_t kDrAdminDefaultPrefs = 10;     // ids 1..10 are the default preferences
constexpr std::int64_t kDrAdminDetailDatastore = 2;   // object number of the detail datastore (class 1)
constexpr std::size_t kDrAdminLineParam = 9;          // position of CREATE_POLICY's line_column
// The kernel's messages for a number outside its ranges, which the
// components give when they read the preference: one range names its
// bounds, several do not.
constexpr int kDrAdminOutOfRange = 10704;                                         // (class, attribute, low, high)
constexpr int kDrAdminOutsideAll = 10707;                                         // (class, attribute)
constexpr std::int64_t kDrAdminNoTop = std::numeric_limits<std::int32_t>::max();  // "LOW.." has no top

// Name of a component class, for messages.
std::string class_name(std::int64_t cls) {
  switch (cls) {
    case 1: return "Data Store";
    case 2: return "Compressor";
    case 3: return "Filter";
    case 4: return "Lexer";
    case 5: return "Word List";
    case 6: return "Stop List";
    case 7: return "Engine";
    case 8: return "loader engine";
    case 9: return "file translator";
    case 10: return "directory reader";
    default: return "class " + std::to_string(cls);
  }
}

int refuse(NativeCall& call, std::string text) {
  return call.raise_application_error(kDrAdminRefused, std::move(text));
}

// Refuses arguments beyond `names` and named arguments of another name.
int check_params(NativeCall& call, std::string_view routine, std::initializer_list<std::string_view> names) {
  if (call.size() > names.size())
    return refuse(call, std::string(routine) + " takes at most " + std::to_string(names.size()) + " arguments");
  for (std::size_t i = 0; i < call.size(); ++i) {
    const std::string& p = call.arg(i).param;
    if (p.empty()) continue;
    if (std::find(names.begin(), names.end(), p) == names.end())
      return refuse(call, std::string(routine) + " has no parameter " + p);
  }
  return 0;
}

// The argument at position `pos` or named `name` (upper case); null when
// not given.
const NativeArg* param(const NativeCall& call, std::size_t pos, std::string_view name) {
  if (const NativeArg* a = call.find(name)) return a;
  if (pos < call.size() && call.arg(pos).param.empty()) return &call.arg(pos);
  return nullptr;
}

// The text of an argument; empty when it is not given or NULL.
std::string param_text(const NativeCall& call, std::size_t pos, std::string_view name) {
  const NativeArg* a = param(call, pos, name);
  return a ? native_text_of(a->in) : std::string();
}

// Reads a name argument into *out, upper case.  A missing or NULL name is
// refused unless `optional` (then *out is empty).
int name_param(NativeCall& call, std::size_t pos, std::string_view name, const std::string& what, bool optional,
               std::string* out) {
  const std::string text = param_text(call, pos, name);
  out->clear();
  if (text.empty()) return optional ? 0 : refuse(call, what + " missing");
  if (!dict_identifier(text))
    return refuse(call, "invalid " + what + " '" + text +
                            "': a name is a letter followed by letters, digits, _, $ or #, at most 30 in all");
  *out = dict_upper(text);
  return 0;
}

// `name` quoted for a statement; it passed dict_identifier().
std::string quoted(const std::string& name) { return '"' + name + '"'; }

// A preference as the dictionary holds it.
struct DrAdminPref {
  std::int64_t id = 0;   // pre_id
  std::int64_t cls = 0;  // pre_cla_id
  std::int64_t obj = 0;  // pre_obj_id
  std::string owner;     // pre_owner
};

// Looks up preference `name` of `owner`.  0 with *found telling.
int find_pref(NativeCall& call, NativeSession& session, const std::string& owner, const std::string& name,
              DrAdminPref* out, bool* found) {
  std::vector<DictRow> rows;
  int rc = native_run(call, session,
                      "select pre_id, pre_cla_id, pre_obj_id from dr$preference where pre_owner = :o and pre_name = :n",
                      {{"o", text_value(owner)}, {"n", text_value(name)}}, &rows);
  if (rc != 0) return rc;
  *found = !rows.empty() && rows[0].size() == 3 && native_int_of(rows[0][0], &out->id) &&
           native_int_of(rows[0][1], &out->cls) && native_int_of(rows[0][2], &out->obj);
  out->owner = owner;
  return 0;
}

// The next id after the largest that `sql` (one number, under the write
// lock) answers, and at least floor + 1.
int next_id(NativeCall& call, NativeSession& session, std::string_view sql, std::int64_t floor, std::int64_t* id) {
  std::vector<DictRow> rows;
  int rc = native_run(call, session, sql, {}, &rows);
  if (rc != 0) return rc;
  std::int64_t top = 0;
  if (!rows.empty() && !rows[0].empty()) native_int_of(rows[0][0], &top);
  *id = std::max(top, floor) + 1;
  return 0;
}

int create_preference(NativeCall& call, NativeSession& session) {
  int rc = check_params(call, "CREATE_PREFERENCE", {"PREFERENCE_NAME", "OBJECT_NAME"});
  std::string name;
  if (rc != 0 || (rc = name_param(call, 0, "PREFERENCE_NAME", "preference name", false, &name)) != 0) return rc;
  std::string object = dict_upper(dict_trim(param_text(call, 1, "OBJECT_NAME")));
  if (object.empty()) return refuse(call, "object name missing");
  std::replace(object.begin(), object.end(), ' ', '_');
  std::replace(object.begin(), object.end(), '-', '_');
  const std::string owner = session.user();

  std::vector<DictRow> rows;
  if ((rc = native_run(call, session, "select obj_cla_id, obj_id from dr$object where obj_name = :n",
                       {{"n", text_value(object)}}, &rows)) != 0)
    return rc;
  std::int64_t cls = 0;
  std::int64_t obj = 0;
  if (rows.empty() || !native_int_of(rows[0][0], &cls) || !native_int_of(rows[0][1], &obj))
    return refuse(call, "unknown object '" + object + "' (dr$object names the objects a preference may name)");
  std::int64_t id = 0;
  if ((rc = next_id(call, session, "select max(pre_id) from dr$preference for update", kDrAdminDefaultPrefs, &id)) != 0)
    return rc;
  DrAdminPref pref;
  bool found = false;
  if ((rc = find_pref(call, session, owner, name, &pref, &found)) != 0) return rc;
  if (found) return refuse(call, "preference " + name + " already exists");
  return native_run(call, session,
                    "insert into dr$preference (pre_id, pre_name, pre_owner, pre_obj_id, pre_cla_id) "
                    "values (:id, :n, :o, :obj, :cls)",
                    {{"id", int_value(id)},
                     {"n", text_value(name)},
                     {"o", text_value(owner)},
                     {"obj", int_value(obj)},
                     {"cls", int_value(cls)}});
}

// A number attribute's value: a whole number of 32 bits, written in
// decimal with an optional sign.  False otherwise.
bool whole_number(const std::string& text, std::int64_t* out) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() > 11) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  *out = std::stoll(text);
  return *out >= std::numeric_limits<std::int32_t>::min() && *out <= std::numeric_limits<std::int32_t>::max();
}

// Whether dr$object_attribute holds the ranges of the number attributes
// (a database made before oat_range has none).
bool has_ranges(NativeSession& session) {
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  return session.prepare("select oat_range from dr$object_attribute where 1 = 0", &st, &err) == 0;
}

// One range of values of a number attribute, both ends taken.
struct DrAdminRange {
  std::int64_t low;   // least value
  std::int64_t high;  // greatest value (kDrAdminNoTop for "LOW..")
};

// The ranges of oat_range ("LOW..HIGH" or "LOW..", joined by ","; each
// end a whole number of 32 bits) into *out.  An empty text gives none (any
// value).  False for a text of another form.
bool parse_ranges(const std::string& text, std::vector<DrAdminRange>* out) {
  out->clear();
  if (text.empty()) return true;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::size_t dots = part.find("..");
    DrAdminRange r{0, kDrAdminNoTop};
    if (dots == std::string::npos || !whole_number(part.substr(0, dots), &r.low)) return false;
    if (dots + 2 < part.size() && !whole_number(part.substr(dots + 2), &r.high)) return false;
    if (r.high < r.low) return false;
    out->push_back(r);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// The text of kernel message `number` ("DRG-NNNNN: text") with `args`.
std::string kernel_message(int number, std::initializer_list<plat::Arg> args) {
  char head[16];
  std::snprintf(head, sizeof head, "DRG-%05d: ", number);
  const char* templ = plat::catalogue_template("DRG", number);
  char text[512];
  if (templ == nullptr || plat::format(text, sizeof text, templ, args) < 0)
    std::snprintf(text, sizeof text, "message %d", number);
  return head + std::string(text);
}

// Checks number `n` of attribute `name` of a preference of class `cls`
// against the ranges `range` (oat_range's text): 0 when it lies in one of
// them (or there are none); else the refusal, with the message the
// component gives for it when it reads the preference.
int check_range(NativeCall& call, std::int64_t cls, const std::string& name, const std::string& range, std::int64_t n) {
  std::vector<DrAdminRange> ranges;
  if (!parse_ranges(range, &ranges))
    return call.fail(kInternal, "dr$object_attribute holds the range '" + range + "' of attribute " + name);
  for (const DrAdminRange& r : ranges)
    if (n >= r.low && n <= r.high) return 0;
  if (ranges.empty()) return 0;
  const std::string what = class_name(cls);
  if (ranges.size() > 1)
    return refuse(call,
                  kernel_message(kDrAdminOutsideAll, {plat::arg_text(what.c_str()), plat::arg_text(name.c_str())}));
  return refuse(call, kernel_message(kDrAdminOutOfRange, {plat::arg_text(what.c_str()), plat::arg_text(name.c_str()),
                                                          plat::arg_int(static_cast<std::int32_t>(ranges[0].low)),
                                                          plat::arg_int(static_cast<std::int32_t>(ranges[0].high))}));
}

int set_attribute(NativeCall& call, NativeSession& session) {
  int rc = check_params(call, "SET_ATTRIBUTE", {"PREFERENCE_NAME", "ATTRIBUTE_NAME", "ATTRIBUTE_VALUE"});
  std::string name;
  std::string attribute;
  if (rc != 0 || (rc = name_param(call, 0, "PREFERENCE_NAME", "preference name", false, &name)) != 0 ||
      (rc = name_param(call, 1, "ATTRIBUTE_NAME", "attribute name", false, &attribute)) != 0)
    return rc;
  const NativeArg* value_arg = param(call, 2, "ATTRIBUTE_VALUE");
  const bool has_value = value_arg != nullptr && value_arg->in.kind != Value::kNull;
  std::string value = has_value ? native_text_of(value_arg->in) : std::string();

  DrAdminPref pref;
  bool found = false;
  if ((rc = find_pref(call, session, session.user(), name, &pref, &found)) != 0) return rc;
  if (!found) {
    DrAdminPref shared;
    if ((rc = find_pref(call, session, std::string(kDrAdminOwner), name, &shared, &found)) != 0) return rc;
    if (found && session.user() != kDrAdminOwner)
      return refuse(
          call, "preference " + name + " belongs to " + std::string(kDrAdminOwner) + "; only its owner may change it");
    return refuse(call, "preference " + name + " does not exist");
  }
  // The attribute's definition, with the ranges of a number (a database
  // made before oat_range existed has none: any number is taken there,
  // and the components still check it when they read it).
  std::vector<DictRow> rows;
  if ((rc = native_run(
           call, session,
           has_ranges(session) ? "select oat_name, oat_datatype, oat_repeatable, oat_range from dr$object_attribute "
                                 "where oat_cla_id = :cls and oat_obj_id = :obj and lower(oat_name) = :a"
                               : "select oat_name, oat_datatype, oat_repeatable, NULL from dr$object_attribute "
                                 "where oat_cla_id = :cls and oat_obj_id = :obj and lower(oat_name) = :a",
           {{"cls", int_value(pref.cls)}, {"obj", int_value(pref.obj)}, {"a", text_value(dict_lower(attribute))}},
           &rows)) != 0)
    return rc;
  if (rows.empty() || rows[0].size() != 4) {
    std::vector<DictRow> named;
    if ((rc = native_run(call, session, "select obj_name from dr$object where obj_cla_id = :cls and obj_id = :obj",
                         {{"cls", int_value(pref.cls)}, {"obj", int_value(pref.obj)}}, &named)) != 0)
      return rc;
    const std::string object =
        named.empty() ? class_name(pref.cls) + " object " + std::to_string(pref.obj) : native_text_of(named[0][0]);
    return refuse(call, "preference " + name + " (" + object + ") has no attribute " + dict_lower(attribute));
  }
  const std::string stored_name = native_text_of(rows[0][0]);
  const bool number = native_text_of(rows[0][1]) != "STRING";
  const bool repeatable = native_text_of(rows[0][2]) == "Y";
  const std::string range = native_text_of(rows[0][3]);
  if (number) {
    // A NULL value reads as 0 where the component reads the preference.
    std::int64_t n = 0;
    if (has_value && !whole_number(value, &n))
      return refuse(call, "attribute " + stored_name + " takes a whole number of 32 bits, not '" + value + "'");
    if ((rc = check_range(call, pref.cls, stored_name, range, n)) != 0) return rc;
    if (has_value) value = std::to_string(n);
  } else if (value.size() > kDrAdminMaxValue) {
    return refuse(call, "the value of attribute " + stored_name + " is longer than " +
                            std::to_string(kDrAdminMaxValue) + " bytes");
  }

  std::int64_t seq = 1;
  if (repeatable) {
    rows.clear();
    if ((rc = native_run(call, session,
                         "select max(pat_seq) from dr$preference_attribute where pat_pre_id = :p and pat_name = :n "
                         "for update",
                         {{"p", int_value(pref.id)}, {"n", text_value(stored_name)}}, &rows)) != 0)
      return rc;
    std::int64_t top = 0;
    if (!rows.empty() && !rows[0].empty() && native_int_of(rows[0][0], &top)) seq = top + 1;
  } else if ((rc = native_run(call, session,
                              "delete from dr$preference_attribute where pat_pre_id = :p and pat_name = :n",
                              {{"p", int_value(pref.id)}, {"n", text_value(stored_name)}})) != 0) {
    return rc;
  }
  return native_run(call, session,
                    "insert into dr$preference_attribute (pat_pre_id, pat_name, pat_value, pat_seq) "
                    "values (:p, :n, :v, :s)",
                    {{"p", int_value(pref.id)},
                     {"n", text_value(stored_name)},
                     {"v", has_value ? text_value(value) : Value{}},
                     {"s", int_value(seq)}});
}

// Splits `text` at `sep` into trimmed parts (empty parts kept).
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(sep, from);
    parts.push_back(
        dict_trim(std::string_view(text).substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The policy's table and columns, checked.
struct DrAdminTable {
  std::string owner;              // schema of the table (the policy's owner)
  bool owner_given = false;       // column_spec named the owner
  std::string table;              // table name (as given; the table's own once resolved)
  std::string column;             // text column
  std::vector<std::string> keys;  // key columns
  std::string line;               // line-number column (detail datastore); empty when none
  std::int64_t text_type = 0;     // described type of the text column
  std::int64_t key_type = 0;      // described type of the first key column
  std::int64_t line_type = 0;     // described type of the line-number column
};

// Reads column_spec and key_columns into *t (names only, nothing looked up).
int table_params(NativeCall& call, const std::string& user, DrAdminTable* t) {
  const std::string spec = param_text(call, 1, "COLUMN_SPEC");
  if (spec.empty()) return refuse(call, "column missing");
  std::vector<std::string> parts = split(spec, '.');
  if (parts.size() < 2 || parts.size() > 3)
    return refuse(call, "invalid column '" + spec + "': write [owner.]table.column");
  for (std::string& p : parts) {
    if (!dict_identifier(p)) return refuse(call, "invalid name '" + p + "' in column '" + spec + "'");
    p = dict_upper(p);
  }
  t->owner_given = parts.size() == 3;
  if (parts.size() == 2) parts.insert(parts.begin(), user);
  if (parts[0] != user)
    return refuse(call, "a policy belongs to its creator and lives with its table: the table must be one of " + user +
                            ", not of " + parts[0]);
  t->owner = parts[0];
  t->table = parts[1];
  t->column = parts[2];

  const std::string keys = param_text(call, 2, "KEY_COLUMNS");
  if (keys.empty()) return refuse(call, "key columns missing");
  for (std::string& k : split(keys, ',')) {
    if (!dict_identifier(k)) return refuse(call, "invalid key column '" + k + "' in '" + keys + "'");
    k = dict_upper(k);
    if (std::find(t->keys.begin(), t->keys.end(), k) != t->keys.end())
      return refuse(call, "key column " + k + " named twice");
    t->keys.push_back(k);
  }
  if (t->keys.size() > kDrAdminMaxKeys)
    return refuse(call, "a policy has at most " + std::to_string(kDrAdminMaxKeys) + " key columns");
  return 0;
}

// Checks, with the caller's rights, that the caller may read the table and
// that it has the columns; fills the types.  A synonym gives way to the
// table it names, which the triggers of the change queue and the policy's
// statements need: a name that leads to a view, or to a table of another
// schema, is refused.
int check_table(NativeCall& call, NativeSession& session, DrAdminTable* t) {
  CallerRights rights(session);
  const std::string given = t->owner + "." + t->table;
  NativeObject object;
  BackendError resolve_err;
  const int found = session.resolve(t->owner_given ? t->owner : std::string(), t->table, &object, &resolve_err);
  if (found == kNoTable) return refuse(call, "table " + given + " does not exist or you may not read it");
  if (found != 0) return call.fail(found, resolve_err.detail);
  if (object.owner != t->owner)
    return refuse(call, "a policy belongs to its creator and lives with its table: " + given + " is a synonym for " +
                            object.owner + "." + object.name + ", a table of " + object.owner + ", not of " + t->owner);
  if (object.kind != "TABLE")
    return refuse(call,
                  given + " is a " + dict_lower(object.kind) + ", not a table: a policy's column must be a table's");
  t->table = object.name;
  const std::string where = t->owner + "." + t->table;
  const std::string from = " from " + quoted(t->owner) + "." + quoted(t->table) + " where 1 = 0";
  std::vector<std::string> columns{t->column};
  columns.insert(columns.end(), t->keys.begin(), t->keys.end());
  if (!t->line.empty()) columns.push_back(t->line);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::unique_ptr<NativeStatement> st;
    BackendError err;
    int rc = session.prepare("select " + quoted(columns[i]) + from, &st, &err);
    if (rc == kNoTable) return refuse(call, "table " + where + " does not exist or you may not read it");
    if (rc == kInvalidIdentifier) return refuse(call, "table " + where + " has no column " + columns[i]);
    if (rc != 0) return call.fail(rc, err.detail);
    if (i == 0) t->text_type = st->column_type(0);
    if (i == 1) t->key_type = st->column_type(0);
    if (!t->line.empty() && i + 1 == columns.size()) t->line_type = st->column_type(0);
  }
  // Character types, LONG and LONG RAW can be indexed.
  if (t->text_type != 1 && t->text_type != 96 && t->text_type != 8 && t->text_type != 24)
    return refuse(call,
                  "column " + t->column + " of " + where + " is not of a text type (VARCHAR2, CHAR, LONG or LONG RAW)");
  return 0;
}

// Argument positions and names of the nine preferences of CREATE_POLICY,
// with the class each must be of.
struct DrAdminPrefParam {
  std::size_t pos;        // position of the argument
  std::string_view name;  // its parameter name
  std::int64_t cls;       // class the preference must be of
};
constexpr DrAdminPrefParam kDrAdminPrefParams[] = {
    {3, "DATASTORE", 1}, {4, "FILTER", 3},         {5, "LEXER", 4},       {6, "WORDLIST", 5}, {7, "STOPLIST", 6},
    {8, "ENGINE", 7},    {10, "LOADER_ENGINE", 8}, {11, "TRANSLATOR", 9}, {12, "READER", 10},
};

int create_policy(NativeCall& call, NativeSession& session) {
  int rc = check_params(call, "CREATE_POLICY",
                        {"POLICY_NAME", "COLUMN_SPEC", "KEY_COLUMNS", "DATASTORE", "FILTER", "LEXER", "WORDLIST",
                         "STOPLIST", "ENGINE", "LINE_COLUMN", "LOADER_ENGINE", "TRANSLATOR", "READER"});
  std::string name;
  if (rc != 0 || (rc = name_param(call, 0, "POLICY_NAME", "policy name", false, &name)) != 0) return rc;
  const std::string user = session.user();
  DrAdminTable t;
  if ((rc = table_params(call, user, &t)) != 0) return rc;
  std::string key_list;
  for (const std::string& k : t.keys) key_list += (key_list.empty() ? "" : ",") + k;
  if (key_list.size() > kDrAdminMaxKeyList)
    return refuse(call, "the key column list is longer than " + std::to_string(kDrAdminMaxKeyList) + " bytes");
  std::string prefs[std::size(kDrAdminPrefParams)];
  for (std::size_t i = 0; i < std::size(kDrAdminPrefParams); ++i) {
    const DrAdminPrefParam& p = kDrAdminPrefParams[i];
    if ((rc = name_param(call, p.pos, p.name, dict_lower(p.name) + " preference name", true, &prefs[i])) != 0)
      return rc;
  }
  if ((rc = name_param(call, kDrAdminLineParam, "LINE_COLUMN", "line column", true, &t.line)) != 0) return rc;
  if (!t.line.empty() && (std::find(t.keys.begin(), t.keys.end(), t.line) != t.keys.end() || t.line == t.column))
    return refuse(call, "line column " + t.line + " is a key column or the text column already");

  std::int64_t id = 0;
  if ((rc = next_id(call, session, "select max(pol_id) from dr$policy for update", 0, &id)) != 0) return rc;
  std::int64_t source_top = 0;
  if ((rc = next_id(call, session, "select max(src_id) from dr$source", 0, &source_top)) != 0) return rc;
  id = std::max(id, source_top);  // the policy select joins dr$source by the same ids
  // A run of a policy dropped while it ran may still queue keys or log
  // its end under the policy's id afterwards: such an id is not taken.
  for (std::string_view sql : {std::string_view("select max(pnd_pol_id) from dr$pending"),
                               std::string_view("select max(txil_pol_id) from DR$TEXT_INDEX_LOG")}) {
    std::int64_t left_top = 0;
    if ((rc = next_id(call, session, sql, 0, &left_top)) != 0) return rc;
    id = std::max(id, left_top);
  }
  // A policy dropped without its index leaves the index's objects, named
  // by the policy's id, in its owner's schema: a new policy of that owner
  // under the same id would answer from them.  Such ids are skipped.  The
  // prefix is as long as the id makes it: six digits and more past 99999.
  for (;;) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "DR_%05lld_", static_cast<long long>(id));
    std::vector<DictRow> left;
    if ((rc = native_run(call, session,
                         "select object_name from all_objects where owner = :o and substr(object_name, 1, :n) = :p",
                         {{"o", text_value(t.owner)},
                          {"n", int_value(static_cast<std::int64_t>(std::strlen(prefix)))},
                          {"p", text_value(prefix)}},
                         &left)) != 0)
      return rc;
    if (left.empty()) break;
    ++id;
  }

  std::vector<DictRow> rows;
  if ((rc = native_run(call, session, "select pol_id from dr$policy where pol_owner = :o and pol_name = :n",
                       {{"o", text_value(user)}, {"n", text_value(name)}}, &rows)) != 0)
    return rc;
  if (!rows.empty()) return refuse(call, "policy " + name + " already exists");
  if ((rc = check_table(call, session, &t)) != 0) return rc;
  if ((rc = native_run(
           call, session,
           "select pol_name from dr$policy where pol_owner = :o and pol_tablename = :t and pol_text_expr = :c",
           {{"o", text_value(t.owner)}, {"t", text_value(t.table)}, {"c", text_value(t.column)}}, &rows)) != 0)
    return rc;
  if (!rows.empty())
    return refuse(call, "column " + t.owner + "." + t.table + "." + t.column + " has policy " +
                            native_text_of(rows[0][0]) + " already");

  DrAdminPref chosen[std::size(kDrAdminPrefParams)];
  for (std::size_t i = 0; i < std::size(kDrAdminPrefParams); ++i) {
    if (prefs[i].empty()) continue;
    bool found = false;
    if ((rc = find_pref(call, session, user, prefs[i], &chosen[i], &found)) != 0) return rc;
    if (!found && (rc = find_pref(call, session, std::string(kDrAdminOwner), prefs[i], &chosen[i], &found)) != 0)
      return rc;
    if (!found) return refuse(call, "preference " + prefs[i] + " does not exist");
    const std::int64_t want = kDrAdminPrefParams[i].cls;
    if (chosen[i].cls != want)
      return refuse(call, "preference " + prefs[i] + " is a " + class_name(chosen[i].cls) + " preference, not a " +
                              class_name(want) + " one");
  }
  // The detail datastore joins the rows of one key in the order of their
  // line numbers: it needs the column, and no other datastore reads one.
  const bool detail = !prefs[0].empty() && chosen[0].obj == kDrAdminDetailDatastore;
  if (detail && t.line.empty())
    return refuse(call, "preference " + prefs[0] +
                            " is a detail datastore: give the column of the line numbers "
                            "(line_column)");
  if (!detail && !t.line.empty())
    return refuse(call, "a line column serves a detail datastore only, and the policy's datastore is not one");

  if ((rc = native_run(call, session,
                       "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, "
                       "pol_text_type, pol_key_name, pol_key_type, pol_ln_name, pol_ln_type) "
                       "values (:id, :n, :o, :t, :c, :tt, :k, :kt, :ln, :lt)",
                       {{"id", int_value(id)},
                        {"n", text_value(name)},
                        {"o", text_value(t.owner)},
                        {"t", text_value(t.table)},
                        {"c", text_value(t.column)},
                        {"tt", text_value(std::to_string(t.text_type))},
                        {"k", text_value(key_list)},
                        {"kt", text_value(std::to_string(t.key_type))},
                        {"ln", native_text(t.line)},
                        {"lt", t.line.empty() ? Value{} : int_value(t.line_type)}})) != 0)
    return rc;
  for (std::size_t i = 0; i < std::size(kDrAdminPrefParams); ++i) {
    if (prefs[i].empty()) continue;
    if ((rc = native_run(call, session,
                         "insert into dr$policy_preference (ppr_pol_id, ppr_position, ppr_pre_id) "
                         "values (:p, :pos, :pre)",
                         {{"p", int_value(id)},
                          {"pos", int_value(kDrAdminPrefParams[i].cls - 1)},
                          {"pre", int_value(chosen[i].id)}})) != 0)
      return rc;
  }
  // The change queue: triggers on the base table record every change.
  BackendError err;
  if ((rc = session.change_queue(t.owner, t.table, t.keys, id, true, &err)) != 0) return call.fail(rc, err.detail);
  return 0;
}

int drop_policy(NativeCall& call, NativeSession& session) {
  int rc = check_params(call, "DROP_POLICY", {"POLICY_NAME"});
  std::string name;
  if (rc != 0 || (rc = name_param(call, 0, "POLICY_NAME", "policy name", false, &name)) != 0) return rc;
  std::vector<DictRow> rows;
  if ((rc = native_run(call, session,
                       "select pol_id, pol_owner, pol_tablename, pol_key_name from dr$policy "
                       "where pol_owner = :o and pol_name = :n for update",
                       {{"o", text_value(session.user())}, {"n", text_value(name)}}, &rows)) != 0)
    return rc;
  std::int64_t id = 0;
  if (rows.empty() || !native_int_of(rows[0][0], &id)) return refuse(call, "policy " + name + " does not exist");
  BackendError err;
  if ((rc = session.change_queue(native_text_of(rows[0][1]), native_text_of(rows[0][2]),
                                 split(native_text_of(rows[0][3]), ','), id, false, &err)) != 0)
    return call.fail(rc, err.detail);
  // The policy's stored queries, queued changes and index log go too: a
  // policy made later, by any user, may take its id, and would answer
  // SQE(name) with the queries stored for this one, take this table's keys
  // as its own changes and show this policy's runs as its own.
  const std::pair<std::string_view, std::string_view> deletes[] = {
      {"dr$policy_preference", "ppr_pol_id"}, {"dr$text_index", "txi_pol_id"},      {"DR$SQE", "pol_id"},
      {"dr$pending", "pnd_pol_id"},           {"DR$TEXT_INDEX_LOG", "txil_pol_id"}, {"dr$policy", "pol_id"}};
  for (const auto& [table, column] : deletes)
    if ((rc =
             native_run(call, session, "delete from " + std::string(table) + " where " + std::string(column) + " = :id",
                        {{"id", int_value(id)}})) != 0)
      return rc;
  return 0;
}

}  // namespace

void native_register_dr_admin(NativeRegistry& registry) {
  // A package of ZYNSYS: it writes the dictionary with the owner's rights,
  // which no caller holds itself.
  registry.add("DR_ADMIN.CREATE_PREFERENCE", create_preference, kDrAdminOwner);
  registry.add("DR_ADMIN.SET_ATTRIBUTE", set_attribute, kDrAdminOwner);
  registry.add("DR_ADMIN.CREATE_POLICY", create_policy, kDrAdminOwner);
  registry.add("DR_ADMIN.DROP_POLICY", drop_policy, kDrAdminOwner);
}

}  // namespace vdb
