// DR_REWRITE.RESOLVE_POLICY over the catalogue and dr$policy (see
// native_dr_rewrite.h).  Names reach a statement only after the catalogue
// resolved the table (its owner and name are the catalogue's own) and the
// column was checked to hold no double quote; each is quoted.
#include "platform/db/native/native_dr_rewrite.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_dict_util.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

constexpr std::string_view kDrRewriteOwner = "ZYNSYS";  // owner of the dictionary

// Argument positions of RESOLVE_POLICY.
enum : std::size_t { kUser, kSchema, kTable, kColumn, kLink, kPolicyId, kPolicyName, kTextKey, kArgs };

// Resolves the table and column with the caller's rights inside the inner block, reads dr$policy
// after that block, and then sets the four OUT positions: dblink, pol_id, polnam and poltxk.
int resolve_policy(NativeCall& call, NativeSession& session) {
  if (call.size() != kArgs) return call.fail(kBlockUnsupported, "RESOLVE_POLICY takes 8 arguments");
  const std::string schema = native_text_of(call.in(kSchema));
  const std::string table = native_text_of(call.in(kTable));
  const std::string column = native_text_of(call.in(kColumn));
  // When the policy name is empty, any policy on the column matches; otherwise it is compared
  // upper case.
  const std::string asked = dict_upper(native_text_of(call.in(kPolicyName)));
  NativeObject object;
  {
    // The table and its column as the requesting user reaches them.
    CallerRights rights(session);
    BackendError err;
    const int found = session.resolve(schema, table, &object, &err);
    if (found != 0) return call.fail(found, err.detail);
    // Rejecting double quotes keeps each name a single quoted identifier in the probe statement
    // built below.
    if (column.empty() || column.find('"') != std::string::npos || object.owner.find('"') != std::string::npos ||
        object.name.find('"') != std::string::npos) {
      return call.fail(kInvalidIdentifier, column);
    }
    std::unique_ptr<NativeStatement> st;
    // The probe is prepared and never stepped: "where 1 = 0" checks that the column exists and
    // that the caller may read it without fetching a row, and the statement is dropped at the
    // block's end.
    const int rc = session.prepare("select " + quote_ident(column) + " from " + quote_ident(object.owner) + "." +
                                       quote_ident(object.name) + " where 1 = 0",
                                   &st, &err);
    if (rc != 0) return call.fail(rc, err.detail);
  }
  NativeRows rows;
  // The policy name adds a pol_name filter, and ordering by pol_id makes the lowest id win when
  // several rows match.
  int rc =
      asked.empty()
          ? native_run(call, session,
                       "select pol_id, pol_name, pol_key_name from dr$policy where pol_owner = :o and "
                       "pol_tablename = :t and pol_text_expr = :c order by pol_id",
                       {{"o", native_text(object.owner)}, {"t", native_text(object.name)}, {"c", native_text(column)}},
                       &rows)
          : native_run(call, session,
                       "select pol_id, pol_name, pol_key_name from dr$policy where pol_owner = :o and "
                       "pol_tablename = :t and pol_text_expr = :c and pol_name = :n order by pol_id",
                       {{"o", native_text(object.owner)},
                        {"t", native_text(object.name)},
                        {"c", native_text(column)},
                        {"n", native_text(asked)}},
                       &rows);
  if (rc != 0) return rc;
  std::int64_t id = 0;
  // An empty result, or a first pol_id that is not an integer, counts as no policy.
  const bool found = !rows.empty() && native_int_of(rows[0][0], &id);
  if ((rc = call.set(kLink, Value{})) != 0) return rc;
  if ((rc = call.set(kPolicyId, found ? int_value(id) : Value{})) != 0) return rc;
  // With no policy found, polnam returns the argument as passed, not upper-cased.
  if ((rc = call.set(kPolicyName, found ? rows[0][1] : call.in(kPolicyName))) != 0) return rc;
  return call.set(kTextKey, found ? rows[0][2] : Value{});
}

}  // namespace

// The owner passed here is the rights the routine runs with, so the dr$policy read sees the
// dictionary.
void native_register_dr_rewrite(NativeRegistry& registry) {
  registry.add("DR_REWRITE.RESOLVE_POLICY", resolve_policy, kDrRewriteOwner);
}

}  // namespace vdb
