// The dictionary packages DRDINTE and DR_UTL over the dictionary tables
// (see native_drdinte.h).
#include "platform/db/native/native_drdinte.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_dict_util.h"
#include "platform/db/native/native_registry.h"

namespace vdb {
namespace {

// Class positions a policy has preferences for (classes 1 to 10).
constexpr std::size_t kDrdinteClasses = 10;

int get_preferences(NativeCall& call, NativeSession& session) {
  // A wrong argument count, or a scalar bind where prids must be an array, fails with
  // kBlockUnsupported; a policy id that does not read as an integer raises the option's error
  // instead.
  if (call.size() != 2) return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_PREFERENCES");
  if (call.arg(1).max_elements == 0) return call.fail(kBlockUnsupported, "GET_PREFERENCES returns an array");
  std::int64_t policy = 0;
  if (!native_int_of(call.in(0), &policy)) return call.raise_option_error("policy id missing");
  std::vector<DictRow> rows;
  int rc = native_run(call, session,
                      "select ppr_position, ppr_pre_id from ZYNSYS.dr$policy_preference where ppr_pol_id = :cid",
                      {{"cid", int_value(policy)}}, &rows);
  if (rc != 0) return rc;
  // Ten slots start at 0, and each row fills the slot of its ppr_position. Rows with a position
  // outside 0..9, a wrong column count or non-integer values are skipped, and for a repeated
  // position the later row wins. For example, rows (0, 41) and (3, 57) give 41,0,0,57,0,0,0,0,0,0.
  std::vector<Value> ids(kDrdinteClasses, int_value(0));
  for (const DictRow& row : rows) {
    std::int64_t pos = -1;
    std::int64_t id = 0;
    if (row.size() == 2 && native_int_of(row[0], &pos) && native_int_of(row[1], &id) && pos >= 0 &&
        pos < static_cast<std::int64_t>(kDrdinteClasses))
      ids[static_cast<std::size_t>(pos)] = int_value(id);
  }
  // An array bind smaller than ten takes the first positions only.
  if (ids.size() > call.arg(1).max_elements) ids.resize(call.arg(1).max_elements);
  // set_array normalises each element and marks the bind written; the trim above keeps it from
  // failing with 6513.
  return call.set_array(1, std::move(ids));
}

int get_pref_details(NativeCall& call, NativeSession& session) {
  if (call.size() != 4) return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_PREF_DETAILS");
  std::int64_t pref = 0;
  if (!native_int_of(call.in(0), &pref)) return call.raise_option_error("preference id missing");
  std::vector<DictRow> rows;
  int rc = native_run(call, session,
                      "select pre_name, pre_cla_id, pre_obj_id from ZYNSYS.dr$preference where pre_id = :prid",
                      {{"prid", int_value(pref)}}, &rows);
  if (rc != 0) return rc;
  if (rows.empty() || rows[0].size() != 3)
    return call.raise_option_error("preference " + std::to_string(pref) + " does not exist");
  // Columns go out in select order: pre_name to argument 1, pre_cla_id to 2, pre_obj_id to 3. The
  // first failing set stops the rest, and the earlier outputs stay written.
  for (std::size_t i = 0; i < 3; ++i)
    if ((rc = call.set(i + 1, rows[0][i])) != 0) return rc;
  return 0;
}

// Splits "[owner.]table.column" into its parts: plain names upper-cased,
// names in double quotes as written.  False when the text is not two or
// three such names joined by '.'.
bool split_colspec(std::string_view text, std::vector<std::string>* parts) {
  std::string s = dict_trim(text);
  std::size_t i = 0;
  // Each pass takes one part: a quoted part runs to the next '"', a plain part to the next '.' or
  // the end. After a part, i sits on the end or on the joining '.'. For example, scott."My Tab".c
  // gives SCOTT, My Tab, C.
  while (i <= s.size()) {
    std::string part;
    if (i < s.size() && s[i] == '"') {
      std::size_t close = s.find('"', i + 1);
      // An unclosed quote or an empty pair "" rejects the text.
      if (close == std::string::npos || close == i + 1) return false;
      part = s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      std::size_t dot = s.find('.', i);
      std::string_view plain = std::string_view(s).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
      if (!dict_identifier(plain)) return false;
      part = dict_upper(plain);
      i = dot == std::string::npos ? s.size() : dot;
    }
    parts->push_back(std::move(part));
    if (i == s.size()) break;
    // After a quoted part the next character must be '.', so text like "a"b fails here.
    if (s[i] != '.') return false;
    ++i;
    if (i == s.size()) return false;  // a trailing '.'
  }
  // A single name, or four or more, is rejected here.
  return parts->size() == 2 || parts->size() == 3;
}

int get_policy_id(NativeCall& call, NativeSession& session) {
  if (call.size() != 2) return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_POLICY_ID");
  const std::string spec = native_text_of(call.in(0));
  std::vector<std::string> parts;
  if (!split_colspec(spec, &parts))
    return call.raise_option_error("'" + spec + "' is not a column specification [owner.]table.column");
  // A two-part spec takes session.user() as owner, so emp.ename called by SCOTT looks up
  // SCOTT.EMP.ENAME.
  if (parts.size() == 2) parts.insert(parts.begin(), session.user());
  std::vector<DictRow> rows;
  // The ordering makes the lowest pol_id the answer when several policies match the same column.
  int rc = native_run(call, session,
                      "select pol_id from ZYNSYS.dr$policy where pol_owner = :o and pol_tablename = :t "
                      "and pol_text_expr = :c order by pol_id",
                      {{"o", text_value(parts[0])}, {"t", text_value(parts[1])}, {"c", text_value(parts[2])}}, &rows);
  if (rc != 0) return rc;
  if (rows.empty() || rows[0].empty())
    return call.raise_option_error("column " + parts[0] + "." + parts[1] + "." + parts[2] + " has no policy");
  return call.set(1, rows[0][0]);
}

}  // namespace

void native_register_drdinte(NativeRegistry& registry) {
  // Packages of ZYNSYS: they read its dictionary tables with its rights.
  constexpr std::string_view kOwner = "ZYNSYS";
  // add wraps each routine so that the session's definer is ZYNSYS during the call and is put back
  // on every return path.
  registry.add("DRDINTE.GET_PREFERENCES", get_preferences, kOwner);
  registry.add("DRDINTE.GET_PREF_DETAILS", get_pref_details, kOwner);
  registry.add("DR_UTL.GET_POLICY_ID", get_policy_id, kOwner);
}

}  // namespace vdb
