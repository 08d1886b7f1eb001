// The relation functions of ZYNSYS.ZYN_THS that a query's thesaurus calls
// run (SYN, NT, BT, PT, TT, RT, BTP, BTG, NTP, NTG; their rules are in
// native_zyn_ths.h).
//
// A walk starts at the phrase and goes level by level: the edges of every
// phrase of the level are read (the rows naming it on either side, each seen
// from its side), those of the function's kinds are put in file order, and
// each phrase they reach that is new joins the next level.  A phrase is
// taken once, so a cycle ends the walk.  Every value reaches SQL as a bind.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"
#include "platform/db/native/native_zyn_ths.h"

namespace vdb {
namespace {

// Numbers :err gives (the kernel's catalogue, facility DRG).
constexpr std::int64_t kNoThesaurus = 11521;  // the loader's number for an unknown thesaurus
constexpr std::int64_t kBadLevel = 11470;     // a level that is no whole number of at least 1
constexpr std::int64_t kTooLong = 11471;      // an answer past kMostAnswer

// The query side reads an answer into a 32,768-byte buffer with its NUL.
constexpr std::size_t kMostAnswer = 32767;

constexpr std::string_view kDefaultThesaurus = "DEFAULT";

// How a function walks from its phrase.
enum class Walk {
  kClass,      // every phrase reached, X first, to the level
  kPreferred,  // the first phrase reached, else X
  kTop,        // the phrases reached that have no edge further, else X
};

// One relation function.
struct Relation {
  std::string_view name;                // the routine, under ZYN_THS
  std::vector<std::string_view> kinds;  // the edges it follows, as seen from the phrase walked from
  bool level;                           // takes a level argument
  bool unbounded;                       // follows its edges to the end (no level)
  Walk walk;                            // what it answers
};

const Relation kRelations[] = {
    {"SYN", {"SYN", "UF", "USE"}, false, true, Walk::kClass},
    {"NT", {"NT", "NTG", "NTP"}, true, false, Walk::kClass},
    {"BT", {"BT", "BTG", "BTP"}, true, false, Walk::kClass},
    {"PT", {"USE"}, false, false, Walk::kPreferred},
    {"TT", {"BT", "BTG", "BTP"}, false, true, Walk::kTop},
    {"RT", {"RT"}, false, false, Walk::kClass},
    {"BTP", {"BTP"}, true, false, Walk::kClass},
    {"BTG", {"BTG"}, true, false, Walk::kClass},
    {"NTP", {"NTP"}, true, false, Walk::kClass},
    {"NTG", {"NTG"}, true, false, Walk::kClass},
};

// A stored relation "P rel Q" seen from Q: the inverse relation (empty for
// SN and TT, which no function follows backwards).
std::string_view inverse(std::string_view rel) {
  static const std::pair<std::string_view, std::string_view> kPairs[] = {
      {"BT", "NT"},   {"NT", "BT"}, {"BTG", "NTG"}, {"NTG", "BTG"}, {"BTP", "NTP"},
      {"NTP", "BTP"}, {"RT", "RT"}, {"SYN", "SYN"}, {"UF", "USE"},  {"USE", "UF"},
  };
  for (const auto& [a, b] : kPairs)
    if (a == rel) return b;
  return {};
}

// One edge from a phrase: the relation as seen from it, the phrase it
// reaches, and the row's place in the file.
struct Edge {
  std::int64_t seq;    // rel_seq of the row
  std::string kind;    // relation from the phrase's side
  std::int64_t other;  // phrase id reached
};

// Reads what one walk needs of one thesaurus.
class Reader {
 public:
  Reader(NativeCall& call, NativeSession& session, std::int64_t ths) : call_(call), session_(session), ths_(ths) {}

  // The id and stored text of `phrase`; *found false when the thesaurus
  // does not hold it.
  int find(const std::string& phrase, std::int64_t* id, bool* found) {
    NativeRows rows;
    const int rc = native_run(call_, session_,
                              "SELECT phr_id, phrase FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths "
                              "AND upper_phrase = UPPER(:phrase)",
                              {{"ths", int_value(ths_)}, {"phrase", text_value(phrase)}}, &rows);
    if (rc != 0) return rc;
    *found = !rows.empty() && rows[0].size() == 2 && native_int_of(rows[0][0], id);
    if (*found) texts_[*id] = native_text_of(rows[0][1]);
    return 0;
  }

  // The text of phrase `id`.
  int text(std::int64_t id, std::string* out) {
    auto it = texts_.find(id);
    if (it == texts_.end()) {
      NativeRows rows;
      const int rc =
          native_run(call_, session_, "SELECT phrase FROM ZYNSYS.THS$PHRASE WHERE ths_id = :ths AND phr_id = :id",
                     {{"ths", int_value(ths_)}, {"id", int_value(id)}}, &rows);
      if (rc != 0) return rc;
      it = texts_.emplace(id, rows.empty() || rows[0].empty() ? std::string() : native_text_of(rows[0][0])).first;
    }
    *out = it->second;
    return 0;
  }

  // Appends the edges of phrase `id` to *out: its own rows as written, the
  // rows that name it as the related phrase inverted.
  int edges(std::int64_t id, std::vector<Edge>* out) {
    static constexpr std::string_view kSides[] = {
        "SELECT rel_seq, rel, rel_phr_id FROM ZYNSYS.THS$REL WHERE ths_id = :ths AND phr_id = :id",
        "SELECT rel_seq, rel, phr_id FROM ZYNSYS.THS$REL WHERE ths_id = :ths AND rel_phr_id = :id",
    };
    for (int side = 0; side < 2; ++side) {
      NativeRows rows;
      const int rc =
          native_run(call_, session_, kSides[side], {{"ths", int_value(ths_)}, {"id", int_value(id)}}, &rows);
      if (rc != 0) return rc;
      for (const auto& row : rows) {
        Edge e;
        if (row.size() != 3 || !native_int_of(row[0], &e.seq) || !native_int_of(row[2], &e.other)) continue;
        const std::string rel = ascii_upper(native_text_of(row[1]));
        e.kind = side == 0 ? rel : std::string(inverse(rel));
        if (!e.kind.empty()) out->push_back(std::move(e));
      }
    }
    return 0;
  }

 private:
  NativeCall& call_;
  NativeSession& session_;
  std::int64_t ths_;                           // the thesaurus
  std::map<std::int64_t, std::string> texts_;  // phrase texts read so far
};

// The phrase ids a walk reaches from `start`, in the order it reaches them
// (start not among them); *tops those that have no edge of the kinds.
int walk(Reader& reader, const Relation& r, std::int64_t start, std::int64_t levels, std::vector<std::int64_t>* reached,
         std::vector<std::int64_t>* tops) {
  std::set<std::int64_t> seen{start};
  std::vector<std::int64_t> level{start};
  for (std::int64_t depth = 1; !level.empty() && (r.unbounded || depth <= levels); ++depth) {
    std::vector<Edge> edges;
    for (std::int64_t id : level) {
      std::vector<Edge> mine;
      const int rc = reader.edges(id, &mine);
      if (rc != 0) return rc;
      std::erase_if(mine,
                    [&](const Edge& e) { return std::find(r.kinds.begin(), r.kinds.end(), e.kind) == r.kinds.end(); });
      if (mine.empty() && id != start) tops->push_back(id);
      edges.insert(edges.end(), mine.begin(), mine.end());
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.seq < b.seq; });
    std::vector<std::int64_t> next;
    for (const Edge& e : edges) {
      if (!seen.insert(e.other).second) continue;
      next.push_back(e.other);
      reached->push_back(e.other);
    }
    level = std::move(next);
  }
  return 0;
}

// The answer's form of a phrase: in braces, "}" and "\" doubled.
void append_literal(std::string* answer, std::string_view phrase) {
  if (!answer->empty()) *answer += '|';
  *answer += '{';
  for (char c : phrase) {
    if (c == '}' || c == '\\') *answer += c;
    *answer += c;
  }
  *answer += '}';
}

// A level argument: digits only, at least 1.  Levels past any thesaurus's
// depth all walk alike, so a long number is held at 1,000,000,000.
bool read_level(const std::string& text, std::int64_t* level) {
  if (text.empty()) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (!ascii_digit(static_cast<unsigned char>(c))) return false;
    v = std::min<std::int64_t>(v * 10 + (c - '0'), 1000000000);
  }
  *level = v;
  return v >= 1;
}

// Answers with :err = number and the failure's argument.
int answer_error(NativeCall& call, std::int64_t number, std::string argument) {
  const int rc = call.set(0, int_value(number));
  if (rc != 0) return rc;
  call.set_result(native_text(std::move(argument)));
  return 0;
}

int relation(const Relation& r, NativeCall& call, NativeSession& session) {
  const std::size_t most = r.level ? 4 : 3;
  if (call.size() < 2 || call.size() > most || !call.arg(0).writable)
    return call.fail(kBlockUnsupported, "wrong number or types of arguments in call to ZYN_THS." + std::string(r.name));
  const std::string phrase = native_text_of(call.in(1));
  if (phrase.empty()) return call.raise_application_error(20000, "phrase missing");
  std::int64_t levels = 1;
  std::size_t next = 2;
  if (r.level && call.size() > next) {
    const std::string text = native_text_of(call.in(next++));
    if (!read_level(text, &levels)) return answer_error(call, kBadLevel, text);
  }
  std::string name(kDefaultThesaurus);
  if (call.size() > next && call.in(next).kind != Value::kNull) name = native_text_of(call.in(next));

  NativeRows rows;
  int rc = native_run(call, session, "SELECT ths_id FROM ZYNSYS.DR$THS WHERE ths_name = UPPER(:name)",
                      {{"name", text_value(name)}}, &rows);
  if (rc != 0) return rc;
  std::int64_t ths = 0;
  if (rows.empty() || rows[0].empty() || !native_int_of(rows[0][0], &ths))
    return answer_error(call, kNoThesaurus, name);

  Reader reader(call, session, ths);
  std::int64_t start = 0;
  bool known = false;
  if ((rc = reader.find(phrase, &start, &known)) != 0) return rc;
  std::vector<std::string> out;  // the phrases of the answer, in order
  std::string own = phrase;      // X as the thesaurus writes it
  if (known) {
    if ((rc = reader.text(start, &own)) != 0) return rc;
    std::vector<std::int64_t> reached, tops;
    if ((rc = walk(reader, r, start, levels, &reached, &tops)) != 0) return rc;
    const std::vector<std::int64_t>* ids = nullptr;
    if (r.walk == Walk::kClass) {
      out.push_back(own);
      ids = &reached;
    } else if (r.walk == Walk::kPreferred) {
      reached.resize(std::min<std::size_t>(reached.size(), 1));
      ids = &reached;
    } else {
      ids = &tops;
    }
    for (std::int64_t id : *ids) {
      std::string t;
      if ((rc = reader.text(id, &t)) != 0) return rc;
      out.push_back(std::move(t));
    }
  }
  if (out.empty()) out.push_back(own);

  std::string answer;
  for (const std::string& p : out) {
    append_literal(&answer, p);
    if (answer.size() > kMostAnswer) return answer_error(call, kTooLong, phrase);
  }
  if ((rc = call.set(0, int_value(0))) != 0) return rc;
  call.set_result(text_value(std::move(answer)));
  return 0;
}

}  // namespace

void native_register_zyn_ths_relations(NativeRegistry& registry) {
  // A package of ZYNSYS: its relations read the thesaurus tables with the
  // owner's rights.
  for (const Relation& r : kRelations)
    registry.add(
        "ZYN_THS." + std::string(r.name),
        [&r](NativeCall& call, NativeSession& session) { return relation(r, call, session); }, "ZYNSYS");
}

}  // namespace vdb
