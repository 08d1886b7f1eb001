// The README's reference of preferences against the dictionary of a new
// database: every object of dr$object and every attribute row of
// dr$object_attribute has its line in the table of "### Preference objects
// and their attributes" with the row's type (text or number, repeatable or
// not), every line names rows that exist, and every argument of
// dr_admin.create_policy has its line in the table of "### `create_policy`"
// (a name create_policy does not take, or one more argument than the lines
// count, is refused by the call).  A number attribute's "allowed" cell
// begins with the range dr$object_attribute holds for it (oat_range, which
// dr_admin.set_attribute checks), in words: "6 to 64", "0 or 1", "1 and
// up", several joined by ", ", and "any" where it holds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/files.h"

namespace {

// What the dictionary or the README says of one attribute of one object.
struct Attribute {
  std::string type;  // "number" or "text", with ", repeatable" when it is
  bool operator==(const Attribute&) const = default;
};

// Object name -> attribute name -> its "allowed" cell (README) or its range
// in the cell's words (dictionary); number attributes only.
using Ranges = std::map<std::string, std::map<std::string, std::string>>;

// Object name -> attribute name -> what it is; an object without
// attributes has an empty map.
using Objects = std::map<std::string, std::map<std::string, Attribute>>;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The lines of the part of `readme` under heading `heading` (up to the next
// heading of its level or above).
std::vector<std::string> part(const std::string& readme, const std::string& heading) {
  const std::string level = heading.substr(0, heading.find(' ') + 1);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : lines_of(readme)) {
    if (line == heading) {
      in = true;
      continue;
    }
    if (in && line.rfind("#", 0) == 0 && line.find(' ') <= level.size() - 1) break;
    if (in) out.push_back(line);
  }
  return out;
}

// The cells of a table row "| a | b |", trimmed.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::size_t at = 1;
  for (std::size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) {
    std::string c = row.substr(at, bar - at);
    const std::size_t b = c.find_first_not_of(' '), e = c.find_last_not_of(' ');
    out.push_back(b == std::string::npos ? std::string() : c.substr(b, e - b + 1));
  }
  return out;
}

// The names a cell writes in backquotes ("`A`, `B`" gives A and B).
std::vector<std::string> quoted(const std::string& cell) {
  std::vector<std::string> out;
  for (std::size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
    const std::size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(cell.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The objects and attributes the README's table names, and the faults of
// its lines (a line without a type, default, range or meaning).
Objects readme_objects(const std::string& readme, std::vector<std::string>* faults, Ranges* allowed = nullptr) {
  Objects out;
  for (const std::string& row : part(readme, "### Preference objects and their attributes")) {
    if (row.rfind("| `", 0) != 0) continue;
    const std::vector<std::string> c = cells(row);
    if (c.size() != 6) {
      faults->push_back("a line of " + std::to_string(c.size()) + " cells: " + row);
      continue;
    }
    const std::vector<std::string> objects = quoted(c[0]), attributes = quoted(c[1]);
    if (objects.empty()) faults->push_back("a line without an object: " + row);
    for (const std::string& o : objects) {
      auto& attrs = out[o];
      if (c[1] == "-") continue;
      if (attributes.empty()) faults->push_back("a line without an attribute: " + row);
      for (const std::string& a : attributes) {
        if (attrs.count(a)) faults->push_back(o + " " + a + ": two lines");
        attrs[a] = Attribute{c[2]};
        if (allowed != nullptr && c[2] == "number") (*allowed)[o][a] = c[4];
      }
      if (c[3].empty() || c[4].empty() || c[5].empty())
        faults->push_back(o + ": a line without its default, range or meaning: " + row);
    }
  }
  return out;
}

// The dictionary's rows as the README writes them: "OBJECT:attribute:type:repeatable"
// lines become objects (every object of dr$object, with its attributes).
Objects dictionary_objects(const std::string& objects, const std::string& attributes) {
  Objects out;
  std::istringstream names(objects);
  for (std::string name; std::getline(names, name, '|');) out[name];
  std::istringstream rows(attributes);
  for (std::string row; std::getline(rows, row, '|');) {
    std::vector<std::string> f;
    std::istringstream fields(row);
    for (std::string x; std::getline(fields, x, ':');) f.push_back(x);
    if (f.size() != 4) {
      out["(unreadable row " + row + ")"];
      continue;
    }
    std::string type = f[2] == "NUMBER" ? "number" : f[2] == "STRING" ? "text" : f[2];
    if (f[3] == "Y") type += ", repeatable";
    out[f[0]][f[1]] = Attribute{type};
  }
  return out;
}

// What differs between the dictionary and the README, one line each.
std::vector<std::string> differences(const Objects& dictionary, const Objects& readme) {
  std::vector<std::string> out;
  for (const auto& [object, attrs] : dictionary) {
    const auto r = readme.find(object);
    if (r == readme.end()) {
      out.push_back(object + ": no line");
      continue;
    }
    for (const auto& [name, a] : attrs) {
      const auto l = r->second.find(name);
      if (l == r->second.end())
        out.push_back(object + " " + name + ": no line");
      else if (!(l->second == a))
        out.push_back(object + " " + name + ": type " + a.type + ", the line says " + l->second.type);
    }
  }
  for (const auto& [object, attrs] : readme) {
    const auto d = dictionary.find(object);
    if (d == dictionary.end()) {
      out.push_back(object + ": a line, no object");
      continue;
    }
    for (const auto& [name, a] : attrs)
      if (!d->second.count(name)) out.push_back(object + " " + name + ": a line, no attribute");
  }
  return out;
}

// A dictionary range ("6..64", "1..", "0..13,996..999", or "-" for NULL)
// in the README's words ("6 to 64", "1 and up", "0 to 13, 996 to 999",
// "any"); two neighbours are "L or H".
std::string range_words(const std::string& range) {
  if (range == "-") return "any";
  std::string out;
  std::istringstream parts(range);
  for (std::string p; std::getline(parts, p, ',');) {
    const std::size_t dots = p.find("..");
    const std::string low = p.substr(0, dots), high = dots == std::string::npos ? low : p.substr(dots + 2);
    if (!out.empty()) out += ", ";
    if (high.empty())
      out += low + " and up";
    else if (high == low)
      out += low;
    else if (std::stoll(high) == std::stoll(low) + 1)
      out += low + " or " + high;
    else
      out += low + " to " + high;
  }
  return out;
}

// The dictionary's ranges of number attributes, from
// "OBJECT:attribute:range" rows.
Ranges dictionary_ranges(const std::string& rows) {
  Ranges out;
  std::istringstream in(rows);
  for (std::string row; std::getline(in, row, '|');) {
    const std::size_t a = row.find(':'), b = row.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      out["(unreadable row " + row + ")"];
      continue;
    }
    out[row.substr(0, a)][row.substr(a + 1, b - a - 1)] = range_words(row.substr(b + 1));
  }
  return out;
}

// The number attributes whose "allowed" cell does not begin with the
// dictionary's range (followed by the end of the cell or by words, not by
// more of a range), one line each.
std::vector<std::string> range_differences(const Ranges& dictionary, const Ranges& readme) {
  std::vector<std::string> out;
  for (const auto& [object, attrs] : dictionary) {
    const auto r = readme.find(object);
    if (r == readme.end()) continue;  // told by differences()
    for (const auto& [name, want] : attrs) {
      const auto l = r->second.find(name);
      if (l == r->second.end()) continue;
      const std::string& cell = l->second;
      const bool starts = cell.rfind(want, 0) == 0;
      const char next = starts && cell.size() > want.size() ? cell[want.size()] : ' ';
      if (!starts || next == ',' || (next >= '0' && next <= '9'))
        out.push_back(object + " " + name + ": range " + want + ", the line says " + cell);
    }
  }
  return out;
}

constexpr const char* kRangesSql =
    "select o.obj_name || ':' || lower(a.oat_name) || ':' || nvl(a.oat_range, '-') "
    "from dr$object o, dr$object_attribute a "
    "where a.oat_cla_id = o.obj_cla_id and a.oat_obj_id = o.obj_id and a.oat_datatype = 'NUMBER' order by 1";

constexpr const char* kObjectsSql = "select obj_name from dr$object order by obj_name";
constexpr const char* kAttributesSql =
    "select o.obj_name || ':' || lower(a.oat_name) || ':' || a.oat_datatype || ':' || nvl(a.oat_repeatable, 'N') "
    "from dr$object o, dr$object_attribute a "
    "where a.oat_cla_id = o.obj_cla_id and a.oat_obj_id = o.obj_id order by 1";

class ReadmeReference : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("README.md", &readme_));
  }

  // The dictionary as SCOTT reads it.
  Objects dictionary() {
    int code = 0;
    const std::string objects = column(kObjectsSql, &code);
    EXPECT_EQ(code, 0);
    const std::string attributes = column(kAttributesSql, &code);
    EXPECT_EQ(code, 0);
    return dictionary_objects(objects, attributes);
  }

  // The ranges of the dictionary's number attributes, in the README's words.
  Ranges ranges() {
    int code = 0;
    const std::string rows = column(kRangesSql, &code);
    EXPECT_EQ(code, 0);
    return dictionary_ranges(rows);
  }

  // Runs a block on SCOTT's session: its return code, and its message in
  // *message.
  int block(const std::string& text, std::string* message) {
    support::Cursor cur(&lda_);
    if (cur.code() != 0) return cur.code();
    int rc = VPARSE(cur.get(), text.c_str(), -1, 0, 2);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    char buf[512] = "";
    if (rc != 0) vcimsgtext(&lda_, static_cast<std::int16_t>(rc), buf, sizeof buf);
    *message = buf;
    return rc;
  }

  std::string readme_;
};

TEST_F(ReadmeReference, EveryObjectAndAttributeHasItsLine) {
  std::vector<std::string> faults;
  const Objects readme = readme_objects(readme_, &faults);
  EXPECT_EQ(faults, std::vector<std::string>{});
  const Objects dict = dictionary();
  ASSERT_GE(dict.size(), 20u) << "dr$object has fewer objects than the system makes";
  EXPECT_EQ(differences(dict, readme), std::vector<std::string>{});
}

// A row added to the dictionary without a line, a line whose row is gone
// and a type that differs are what the comparison reports.
TEST_F(ReadmeReference, ARowWithoutALineIsReported) {
  std::vector<std::string> faults;
  const Objects readme = readme_objects(readme_, &faults);
  ASSERT_EQ(exec(&zyn_,
                 "insert into dr$object_attribute (oat_obj_id, oat_cla_id, oat_name, oat_ordinal, oat_datatype, "
                 "oat_optional, oat_repeatable) values (1, 5, 'new_setting', 11, 'NUMBER', 'Y', NULL)"),
            0);
  ASSERT_EQ(exec(&zyn_, "delete from dr$object_attribute where oat_cla_id = 4 and oat_obj_id = 2"), 0);
  ASSERT_EQ(exec(&zyn_, "commit"), 0);
  Objects dict = dictionary();
  const std::vector<std::string> want = {
      "WORD_LIST new_setting: no line",
      "JAPANESE_LEXER pair_mode: a line, no attribute",
  };
  EXPECT_EQ(differences(dict, readme), want);
  // A type that differs is told too.
  dict["STOP_LIST"]["stop_word"] = Attribute{"text"};
  const std::vector<std::string> typed = {
      "STOP_LIST stop_word: type text, the line says text, repeatable",
      "WORD_LIST new_setting: no line",
      "JAPANESE_LEXER pair_mode: a line, no attribute",
  };
  EXPECT_EQ(differences(dict, readme), typed);
}

// Each number attribute's allowed values are the range set_attribute
// checks; a range changed in the dictionary (or in the README) is told.
TEST_F(ReadmeReference, EveryRangeIsTheDictionarys) {
  std::vector<std::string> faults;
  Ranges allowed;
  readme_objects(readme_, &faults, &allowed);
  const Ranges dict = ranges();
  ASSERT_GE(dict.size(), 5u) << "dr$object_attribute has fewer number attributes than the system makes";
  EXPECT_EQ(range_differences(dict, allowed), std::vector<std::string>{});

  ASSERT_EQ(
      exec(&zyn_, "update dr$object_attribute set oat_range = '6..60' where oat_cla_id = 5 and oat_name = 'width'"), 0);
  ASSERT_EQ(
      exec(&zyn_, "update dr$object_attribute set oat_range = '0..13' where oat_cla_id = 3 and oat_name = 'format'"),
      0);
  ASSERT_EQ(
      exec(&zyn_, "update dr$object_attribute set oat_range = NULL where oat_cla_id = 5 and oat_name = 'soundex'"), 0);
  ASSERT_EQ(
      exec(&zyn_,
           "update dr$object_attribute set oat_range = '0..1' where oat_cla_id = 7 and oat_name = 'index_memory'"),
      0);
  ASSERT_EQ(exec(&zyn_, "commit"), 0);
  const std::vector<std::string> want = {
      "BASE_ENGINE index_memory: range 0 or 1, the line says " + allowed["BASE_ENGINE"]["index_memory"],
      "CHAINING_FILTER format: range 0 to 13, the line says 0 to 13, 996 to 999",
      "WORD_LIST soundex: range any, the line says 0 or 1",
      "WORD_LIST width: range 6 to 60, the line says 6 to 64",
  };
  EXPECT_EQ(range_differences(ranges(), allowed), want);
  EXPECT_EQ(range_words("1..10,20..,7..7"), "1 to 10, 20 and up, 7");
}

TEST_F(ReadmeReference, EveryArgumentOfCreatePolicyHasItsLine) {
  std::vector<std::string> names;
  for (const std::string& row : part(readme_, "### `create_policy`")) {
    if (row.rfind("| ", 0) != 0 || row.rfind("| #", 0) == 0 || row.rfind("|---", 0) == 0) continue;
    const std::vector<std::string> c = cells(row);
    ASSERT_GE(c.size(), 2u) << row;
    EXPECT_EQ(c[0], std::to_string(names.size() + 1)) << "lines in the order of the arguments: " << row;
    const std::vector<std::string> q = quoted(c[1]);
    ASSERT_EQ(q.size(), 1u) << row;
    names.push_back(q[0]);
  }
  ASSERT_GE(names.size(), 3u);
  std::string message;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_NE(block("begin dr_admin.create_policy(" + n + " => NULL); end;", &message), 0);
    EXPECT_EQ(message.find("has no parameter"), std::string::npos) << message;
  }
  // A name the call does not take, and one argument more than the lines.
  EXPECT_NE(block("begin dr_admin.create_policy(no_such_argument => NULL); end;", &message), 0);
  EXPECT_NE(message.find("CREATE_POLICY has no parameter NO_SUCH_ARGUMENT"), std::string::npos) << message;
  std::string args;
  for (std::size_t i = 0; i <= names.size(); ++i) args += std::string(i ? ", " : "") + "NULL";
  EXPECT_NE(block("begin dr_admin.create_policy(" + args + "); end;", &message), 0);
  EXPECT_NE(message.find("CREATE_POLICY takes at most " + std::to_string(names.size()) + " arguments"),
            std::string::npos)
      << message;
}

}  // namespace
