// The thesaurus package ZYNSYS.ZYN_THS over its tables (see native_zyn_ths.h).
//
// Each routine runs its SQL through the session with binds.  The dump lines
// of a session are prepared by DUMP_THESAURUS and handed out one by one by
// NEXT_DUMP_LINE; they are the package's state in that session
// (package_state.h), so two sessions that dump at once never see each
// other's lines, and lines not fetched go with the session at log-off.
#include "platform/db/native/native_zyn_ths.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/call/ascii.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// The relation keywords a thesaurus file may use.
constexpr std::string_view kRelations[] = {"BT", "BTG", "BTP", "NT", "NTG", "NTP",
                                           "RT", "SN",  "SYN", "TT", "UF",  "USE"};

// Longest phrase the tables hold, in bytes.
constexpr std::size_t kMaxPhrase = 256;

// The name the package keeps its session state under.
constexpr std::string_view kPackage = "ZYNSYS.ZYN_THS";

// Dump lines of a session still to be handed out.
struct DumpLines final : PackageState {
  explicit DumpLines(std::deque<std::string> l) : lines(std::move(l)) {}
  std::deque<std::string> lines;  // next line first
};

// The single integer a query answers (*found false when no row or NULL).
int query_int(NativeCall& call, NativeSession& session, std::string_view sql, std::initializer_list<NativeBind> binds,
              std::int64_t* out, bool* found) {
  NativeRows rows;
  const int rc = native_run(call, session, sql, binds, &rows);
  if (rc != 0) return rc;
  *found = !rows.empty() && !rows[0].empty() && native_int_of(rows[0][0], out);
  return 0;
}

// The thesauri a session created, by id, with their upper-case names:
// only the session that creates a thesaurus (a load) adds phrases to it.
constexpr std::string_view kCreated = "ZYNSYS.ZYN_THS.CREATED";
struct CreatedThesauri final : PackageState {
  std::map<std::int64_t, std::string> names;  // id -> name as stored
};

// The id of thesaurus `name` (compared upper-cased); *found false when none.
int thesaurus_id(NativeCall& call, NativeSession& session, const std::string& name, std::int64_t* id, bool* found) {
  return query_int(call, session, "SELECT ths_id FROM ZYNSYS.DR$THS WHERE ths_name = UPPER(:name)",
                   {{"name", text_value(name)}}, id, found);
}

int create_thesaurus(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(6550, "wrong number of arguments in call to CREATE_THESAURUS");
  const std::string name = native_text_of(call.in(0));
  if (name.empty()) return call.raise_application_error(20000, "thesaurus name missing");
  // The new id is taken under the write lock (a FOR UPDATE query), and the
  // name is looked for only then: a session that creates a thesaurus at the
  // same time is waited for, so its id is never taken twice and its name
  // answers as one that exists.
  std::int64_t top = 0;
  bool found = false;
  int rc = query_int(call, session, "SELECT max(ths_id) FROM ZYNSYS.DR$THS FOR UPDATE", {}, &top, &found);
  if (rc != 0) return rc;
  const std::int64_t id = (found ? top : 0) + 1;
  std::int64_t existing = 0;
  rc = thesaurus_id(call, session, name, &existing, &found);
  if (rc != 0) return rc;
  if (found) return call.raise_application_error(20000, "thesaurus " + name + " already exists");
  rc = native_run(call, session, "INSERT INTO ZYNSYS.DR$THS (ths_id, ths_name) VALUES (:id, UPPER(:name))",
                  {{"id", int_value(id)}, {"name", text_value(name)}});
  if (rc != 0) return rc;
  PackageStates& states = session.package_states();
  auto* created = dynamic_cast<CreatedThesauri*>(states.find(kCreated));
  if (created == nullptr) {
    auto fresh = std::make_unique<CreatedThesauri>();
    created = fresh.get();
    states.set(kCreated, std::move(fresh));
  }
  NativeRows stored;
  if ((rc = native_run(call, session, "SELECT ths_name FROM ZYNSYS.DR$THS WHERE ths_id = :id", {{"id", int_value(id)}},
                       &stored)) != 0)
    return rc;
  if (!stored.empty()) created->names[id] = native_text_of(stored[0][0]);
  call.set_result(int_value(id));
  return 0;
}

// The id of `phrase` in thesaurus `ths`, made when it is new.
int phrase_id(NativeCall& call, NativeSession& session, std::int64_t ths, const std::string& phrase, std::int64_t* id) {
  bool found = false;
  int rc = query_int(call, session,
                     "SELECT phr_id FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths "
                     "AND upper_phrase = UPPER(:phrase)",
                     {{"ths", int_value(ths)}, {"phrase", text_value(phrase)}}, id, &found);
  if (rc != 0 || found) return rc;
  rc = query_int(call, session, "SELECT nvl(max(phr_id), 0) + 1 FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths",
                 {{"ths", int_value(ths)}}, id, &found);
  if (rc != 0) return rc;
  return native_run(call, session,
                    "INSERT INTO ZYNSYS.THS$PHRASE (ths_id, phr_id, phrase, upper_phrase) "
                    "VALUES (:ths, :id, :phrase, UPPER(:phrase))",
                    {{"ths", int_value(ths)}, {"id", int_value(*id)}, {"phrase", text_value(phrase)}});
}

int create_phrase(NativeCall& call, NativeSession& session) {
  if (call.size() != 4) return call.fail(6550, "wrong number of arguments in call to CREATE_PHRASE");
  std::int64_t ths = 0;
  if (!native_int_of(call.in(0), &ths)) return call.raise_application_error(20000, "thesaurus id missing");
  const std::string phrase = native_text_of(call.in(1));
  std::string rel = native_text_of(call.in(2));
  if (phrase.empty()) return call.raise_application_error(20000, "phrase missing");
  if (phrase.size() >= kMaxPhrase) return call.raise_application_error(20000, "phrase longer than 255 bytes");

  NativeRows named;
  int rc = native_run(call, session, "SELECT ths_name FROM ZYNSYS.DR$THS WHERE ths_id = :ths",
                      {{"ths", int_value(ths)}}, &named);
  if (rc != 0) return rc;
  if (named.empty())
    return call.raise_application_error(20000, "thesaurus id " + std::to_string(ths) + " does not exist");
  // A thesaurus holds what its load gave it: the session that created it
  // adds its phrases, and nobody else but an administrator changes it (the
  // name and its id are matched, since a creation rolled back frees the id
  // for another session's thesaurus).
  const std::string ths_name = native_text_of(named[0][0]);
  const auto* created = dynamic_cast<const CreatedThesauri*>(session.package_states().find(kCreated));
  const bool mine = created != nullptr && created->names.count(ths) != 0 && created->names.at(ths) == ths_name;
  if (!mine) {
    bool admin = false;
    if ((rc = native_caller_admin(call, session, &admin)) != 0) return rc;
    if (!admin)
      return call.raise_application_error(
          20000, "thesaurus " + ths_name + " exists already: only an administrator adds phrases to it");
  }
  bool found = false;
  std::int64_t dummy = 0;

  std::int64_t head = 0;
  const bool related = !rel.empty();
  if (related) {
    rel = ascii_upper(rel);
    bool known = false;
    for (std::string_view r : kRelations) known = known || r == rel;
    if (!known) return call.raise_application_error(20000, "unknown relation " + rel);
    if (!native_int_of(call.in(3), &head)) return call.raise_application_error(20000, "head phrase id missing");
    rc = query_int(call, session, "SELECT phr_id FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths AND phr_id = :id",
                   {{"ths", int_value(ths)}, {"id", int_value(head)}}, &dummy, &found);
    if (rc != 0) return rc;
    if (!found)
      return call.raise_application_error(20000, "head phrase id " + std::to_string(head) + " does not exist");
  }

  std::int64_t id = 0;
  rc = phrase_id(call, session, ths, phrase, &id);
  if (rc != 0) return rc;
  if (related) {
    rc =
        query_int(call, session,
                  "SELECT rel_seq FROM ZYNSYS.THS$REL WHERE ths_id = :ths AND phr_id = :head "
                  "AND rel = :rel AND rel_phr_id = :id",
                  {{"ths", int_value(ths)}, {"head", int_value(head)}, {"rel", text_value(rel)}, {"id", int_value(id)}},
                  &dummy, &found);
    if (rc != 0) return rc;
    if (!found) {
      std::int64_t seq = 0;
      rc = query_int(call, session, "SELECT nvl(max(rel_seq), 0) + 1 FROM ZYNSYS.THS$REL WHERE ths_id = :ths",
                     {{"ths", int_value(ths)}}, &seq, &found);
      if (rc != 0) return rc;
      rc = native_run(call, session,
                      "INSERT INTO ZYNSYS.THS$REL (ths_id, rel_seq, phr_id, rel, rel_phr_id) "
                      "VALUES (:ths, :seq, :head, :rel, :id)",
                      {{"ths", int_value(ths)},
                       {"seq", int_value(seq)},
                       {"head", int_value(head)},
                       {"rel", text_value(rel)},
                       {"id", int_value(id)}});
      if (rc != 0) return rc;
    }
  }
  call.set_result(int_value(id));
  return 0;
}

int dump_thesaurus(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(6550, "wrong number of arguments in call to DUMP_THESAURUS");
  const std::string name = native_text_of(call.in(0));
  std::int64_t ths = 0;
  bool found = false;
  int rc = thesaurus_id(call, session, name, &ths, &found);
  if (rc != 0) return rc;
  if (!found) return call.raise_application_error(20000, "thesaurus " + name + " does not exist");

  std::vector<std::vector<Value>> phrases;
  rc = native_run(call, session, "SELECT phr_id, phrase FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths",
                  {{"ths", int_value(ths)}}, &phrases);
  if (rc != 0) return rc;
  std::map<std::int64_t, std::string> text;
  for (const auto& row : phrases) {
    std::int64_t id = 0;
    if (row.size() == 2 && native_int_of(row[0], &id)) text[id] = native_text_of(row[1]);
  }
  std::vector<std::vector<Value>> rels;
  rc = native_run(call, session,
                  "SELECT phr_id, rel, rel_phr_id FROM ZYNSYS.THS$REL WHERE ths_id = :ths ORDER BY rel_seq",
                  {{"ths", int_value(ths)}}, &rels);
  if (rc != 0) return rc;

  // Entries in the order of their head's first relation.
  std::vector<std::int64_t> heads;
  std::map<std::int64_t, std::vector<std::string>> lines;
  for (const auto& row : rels) {
    std::int64_t head = 0;
    std::int64_t id = 0;
    if (row.size() != 3 || !native_int_of(row[0], &head) || !native_int_of(row[2], &id)) continue;
    auto [it, fresh] = lines.try_emplace(head);
    if (fresh) heads.push_back(head);
    it->second.push_back(native_text_of(row[1]) + " " + text[id]);
  }
  std::deque<std::string> out;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (i > 0) out.emplace_back();
    out.push_back(text[heads[i]]);
    for (std::string& l : lines[heads[i]]) out.push_back(std::move(l));
  }
  session.package_states().set(kPackage, std::make_unique<DumpLines>(std::move(out)));
  return 0;
}

// Thesaurus names are global (one name, one thesaurus for every user) and
// have no owner, so only an administrator drops one: its relations, its
// phrases and its name go in the caller's transaction.
int drop_thesaurus(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(6550, "wrong number of arguments in call to DROP_THESAURUS");
  const std::string name = native_text_of(call.in(0));
  if (name.empty()) return call.raise_application_error(20000, "thesaurus name missing");
  bool admin = false;
  int rc = native_caller_admin(call, session, &admin);
  if (rc != 0) return rc;
  if (!admin) return call.raise_application_error(20000, "only an administrator may drop thesaurus " + name);
  std::int64_t ths = 0;
  bool found = false;
  rc = thesaurus_id(call, session, name, &ths, &found);
  if (rc != 0) return rc;
  if (!found) return call.raise_application_error(20000, "thesaurus " + name + " does not exist");
  for (const char* sql :
       {"DELETE FROM ZYNSYS.THS$REL WHERE ths_id = :ths", "DELETE FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths",
        "DELETE FROM ZYNSYS.DR$THS WHERE ths_id = :ths"}) {
    rc = native_run(call, session, sql, {{"ths", int_value(ths)}});
    if (rc != 0) return rc;
  }
  return 0;
}

int next_dump_line(NativeCall& call, NativeSession& session) {
  if (call.size() != 0) return call.fail(6550, "wrong number of arguments in call to NEXT_DUMP_LINE");
  PackageStates& states = session.package_states();
  auto* dump = dynamic_cast<DumpLines*>(states.find(kPackage));
  if (dump == nullptr || dump->lines.empty()) {
    states.set(kPackage, nullptr);
    call.set_result(Value{});
    return 0;
  }
  // An empty line is the entries' separator; the dialect's empty text is
  // NULL, which would end the dump, so it travels as one blank.
  std::string line = std::move(dump->lines.front());
  dump->lines.pop_front();
  call.set_result(text_value(line.empty() ? std::string(" ") : std::move(line)));
  return 0;
}

}  // namespace

void native_register_zyn_ths(NativeRegistry& registry) {
  // A package of ZYNSYS: its routines write the thesaurus tables with the
  // owner's rights, which no caller holds itself.
  constexpr std::string_view kOwner = "ZYNSYS";
  registry.add("ZYN_THS.CREATE_THESAURUS", create_thesaurus, kOwner);
  registry.add("ZYN_THS.CREATE_PHRASE", create_phrase, kOwner);
  registry.add("ZYN_THS.DUMP_THESAURUS", dump_thesaurus, kOwner);
  registry.add("ZYN_THS.NEXT_DUMP_LINE", next_dump_line, kOwner);
  registry.add("ZYN_THS.DROP_THESAURUS", drop_thesaurus, kOwner);
  native_register_zyn_ths_relations(registry);
}

}  // namespace vdb
