// drlmgen: turns the double-byte lexers' table file (src/lexer/
// drlmtables.txt) into C++ tables (the definitions declared in
// lexer/drlmtables.h).  A host tool the build runs.
//
//   drlmgen TABLES.txt OUT.cc
//
// The file holds four sections, each in the form its lines are written in:
//   [classes]   "| set | class 15 | class 10 | class 17 | class 18 | sentence end |"
//   [pairs]     "Set N:" then "- LEAD: lo-hi:class ..." lines
//   [fullwidth] "| set | trail 'c', lo-hi 'a'-'z', lo-hi digits ... |"
//   [states]    "| state | type | next/action ... |" (classes 0 to 13)
// The tool refuses a file it cannot read whole: a pair line that does not
// cover the trail bytes 00-FF exactly once, a class-16 cell without a
// full-width character (or a character for another cell), a state row out
// of order, a cell outside the states and actions the scanner knows.  So a
// slip in the file stops the build instead of reaching the scanner.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(int line, const std::string& what) {
  std::cerr << "drlmgen: line " << line << ": " << what << "\n";
  std::exit(1);
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Fields of a "| a | b | ... |" row, trimmed.
std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += row[i];
    }
  }
  return out;
}

int hex_byte(int line, const std::string& s) {
  if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
      !std::isxdigit(static_cast<unsigned char>(s[1])))
    fail(line, "not a hexadecimal byte: \"" + s + "\"");
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 16));
}

int number(int line, const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) fail(line, "not a number: \"" + s + "\"");
  return std::atoi(s.c_str());
}

// "XX" or "XX-YY".
std::pair<int, int> byte_range(int line, const std::string& s) {
  std::size_t dash = s.find('-');
  if (dash == std::string::npos) {
    int b = hex_byte(line, s);
    return {b, b};
  }
  int lo = hex_byte(line, s.substr(0, dash));
  int hi = hex_byte(line, s.substr(dash + 1));
  if (hi < lo) fail(line, "empty range " + s);
  return {lo, hi};
}

// "none" or "XX, XX-YY, ...".
std::vector<std::pair<int, int>> byte_list(int line, const std::string& s) {
  std::vector<std::pair<int, int>> out;
  if (s == "none") return out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(byte_range(line, trim(item)));
  return out;
}

// One entry of a pair line: trail range and class.
struct Entry {
  std::string text;  // as written, "lo-hi:class"
  int lo, hi, cls;
};

std::vector<Entry> entries(int line, const std::string& s) {
  std::vector<Entry> out;
  std::stringstream in(s);
  std::string item;
  while (in >> item) {
    std::size_t colon = item.find(':');
    if (colon == std::string::npos) fail(line, "entry without a class: " + item);
    auto [lo, hi] = byte_range(line, item.substr(0, colon));
    out.push_back(Entry{item, lo, hi, number(line, item.substr(colon + 1))});
  }
  return out;
}

struct SetClasses {
  std::vector<std::pair<int, int>> lists[4];  // classes 17, 18, 15, 10, in the order bind applies them
  std::string sentence;
};

struct Tables {
  std::vector<int> order;                                  // sets in file order
  std::map<int, SetClasses> classes;                       // by set
  std::map<int, std::map<int, std::vector<Entry>>> pairs;  // set -> lead -> entries
  std::map<int, std::map<int, int>> fullwidth;             // set -> trail -> character
  std::vector<std::vector<std::string>> states;            // rows as written
  std::vector<int> state_lines;                            // their line numbers
};

void read_classes(int line, const std::string& row, Tables* t) {
  std::vector<std::string> f = fields(row);
  if (f.size() != 6) fail(line, "a class row has six columns");
  int set = number(line, f[0]);
  SetClasses c;
  c.lists[0] = byte_list(line, f[3]);
  c.lists[1] = byte_list(line, f[4]);
  c.lists[2] = byte_list(line, f[1]);
  c.lists[3] = byte_list(line, f[2]);
  // "\".?!\"" optionally followed by "and byte XX".
  const std::string& s = f[5];
  std::size_t q = s.find('"', 1);
  if (s.empty() || s[0] != '"' || q == std::string::npos) fail(line, "sentence-end characters are quoted");
  c.sentence = s.substr(1, q - 1);
  std::string rest = trim(s.substr(q + 1));
  if (!rest.empty()) {
    if (!starts_with(rest, "and byte ")) fail(line, "unknown sentence-end form: " + rest);
    c.sentence += static_cast<char>(hex_byte(line, trim(rest.substr(9))));
  }
  t->order.push_back(set);
  t->classes[set] = c;
}

void read_pairs(int line, const std::string& text, int* set, Tables* t) {
  if (starts_with(text, "Set ")) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) fail(line, "a set line ends its number with ':'");
    *set = number(line, text.substr(4, colon - 4));
    std::string rest = trim(text.substr(colon + 1));
    const std::string as = "as set ";
    if (!rest.empty()) {
      if (!starts_with(rest, as)) fail(line, "unknown set form: " + rest);
      int base = number(line, rest.substr(as.size(), rest.find(' ', as.size()) - as.size()));
      if (!t->pairs.count(base)) fail(line, "set " + std::to_string(base) + " comes later");
      t->pairs[*set] = t->pairs[base];
    }
    return;
  }
  if (!starts_with(text, "- ") || *set < 0) fail(line, "a pair line starts with \"- \" after a set line");
  std::size_t colon = text.find(':');
  int lead = hex_byte(line, text.substr(2, colon - 2));
  std::string rest = trim(text.substr(colon + 1));
  std::vector<Entry> es;
  if (starts_with(rest, "as ")) {
    // as N with NEW... in place of OLD
    std::size_t with = rest.find(" with ");
    std::size_t place = rest.find(" in place of ");
    if (with == std::string::npos || place == std::string::npos) fail(line, "unknown lead form: " + rest);
    int base = number(line, rest.substr(3, with - 3));
    std::vector<Entry> repl = entries(line, rest.substr(with + 6, place - with - 6));
    std::string old = trim(rest.substr(place + 13));
    if (!t->pairs[base].count(lead)) fail(line, "set " + std::to_string(base) + " has no such lead");
    bool found = false;
    for (const Entry& e : t->pairs[base][lead]) {
      if (e.text == old) {
        es.insert(es.end(), repl.begin(), repl.end());
        found = true;
      } else {
        es.push_back(e);
      }
    }
    if (!found) fail(line, "no entry " + old + " to replace");
  } else {
    es = entries(line, rest);
  }
  // Every trail byte exactly once, in order.
  int next = 0;
  for (const Entry& e : es) {
    if (e.lo != next) fail(line, "entry " + e.text + " does not follow the one before");
    next = e.hi + 1;
    switch (e.cls) {
      case 0:
      case 2:
      case 5:
      case 8:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 16: break;
      default: fail(line, "class " + std::to_string(e.cls) + " has no place in a pair table");
    }
  }
  if (next != 256) fail(line, "the entries do not reach FF");
  t->pairs[*set][lead] = es;
}

// One full-width entry: "XX 'c'", "XX-YY 'a'-'z'" or "XX-YY digits".
void read_fullwidth(int line, const std::string& row, Tables* t) {
  std::vector<std::string> f = fields(row);
  if (f.size() != 2) fail(line, "a full-width row has two columns");
  int set = number(line, f[0]);
  std::string s = f[1];
  std::map<int, int>& map = t->fullwidth[set];
  if (starts_with(s, "as ")) {
    std::size_t comma = s.find(',');
    int base = number(line, trim(s.substr(3, comma - 3)));
    if (!t->fullwidth.count(base)) fail(line, "set " + std::to_string(base) + " comes later");
    map = t->fullwidth[base];
    s = trim(s.substr(comma + 1));
    if (!starts_with(s, "and ")) fail(line, "\"as N,\" goes on with \"and\"");
    s = s.substr(4);
  }
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t sp = s.find(' ', i);
    if (sp == std::string::npos) fail(line, "a trail range without its characters");
    auto [lo, hi] = byte_range(line, s.substr(i, sp - i));
    i = sp + 1;
    int first = 0, last = 0;
    if (s.compare(i, 6, "digits") == 0) {
      first = '0';
      last = '9';
      i += 6;
    } else if (s[i] == '\'' && i + 2 < s.size() && s[i + 2] == '\'') {
      first = last = static_cast<unsigned char>(s[i + 1]);
      i += 3;
      if (s.compare(i, 2, "-'") == 0 && i + 3 < s.size() && s[i + 3] == '\'') {
        last = static_cast<unsigned char>(s[i + 2]);
        i += 4;
      }
    } else {
      fail(line, "unknown characters at: " + s.substr(i));
    }
    if (last - first != hi - lo) fail(line, "the trail range and the characters differ in length");
    for (int b = lo; b <= hi; ++b) map[b] = first + (b - lo);
    if (i < s.size()) {
      if (s.compare(i, 2, ", ") != 0) fail(line, "entries are separated by \", \"");
      i += 2;
    }
  }
}

void read_state(int line, const std::string& row, Tables* t) {
  std::vector<std::string> f = fields(row);
  if (f.size() != 16) fail(line, "a state row has a state, a type and fourteen cells");
  t->states.push_back(f);
  t->state_lines.push_back(line);
}

// Writes the tables.
void write(const Tables& t, std::ostream& out) {
  out << "// Generated by drlmgen from drlmtables.txt: do not edit.\n"
         "#include \"lexer/drlmtables.h\"\n\nnamespace {\n\n";
  for (int set : t.order) {
    const auto& pairs = t.pairs.at(set);
    int first = pairs.begin()->first;
    int last = pairs.rbegin()->first;
    out << "// Set " << set << ": leads " << std::hex << first << " to " << last << std::dec
        << "; rows of leads the set's pair line does not list are all class 14.\n";
    out << "const std::uint8_t kPairs" << set << "[][256] = {\n";
    for (int lead = first; lead <= last; ++lead) {
      std::vector<int> cells(256, 14);
      auto it = pairs.find(lead);
      if (it != pairs.end())
        for (const Entry& e : it->second)
          for (int b = e.lo; b <= e.hi; ++b) cells[static_cast<std::size_t>(b)] = e.cls;
      out << "    {";
      for (int b = 0; b < 256; ++b) out << cells[static_cast<std::size_t>(b)] << (b < 255 ? "," : "");
      out << "},\n";
    }
    out << "};\n\n";
  }
  out << "}  // namespace\n\nconst DrlmSet kDrlmSets[] = {\n";
  for (int set : t.order) {
    const SetClasses& c = t.classes.at(set);
    std::vector<int> bytes(256, 14);
    const int cls[4] = {17, 18, 15, 10};
    for (int k = 0; k < 4; ++k)
      for (auto [lo, hi] : c.lists[k])
        for (int b = lo; b <= hi; ++b) bytes[static_cast<std::size_t>(b)] = cls[k];
    const auto& pairs = t.pairs.at(set);
    out << "    {" << set << ",\n     {";
    for (int b = 0; b < 256; ++b) out << bytes[static_cast<std::size_t>(b)] << (b < 255 ? "," : "");
    out << "},\n     \"";
    for (char ch : c.sentence) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(ch));
      out << hex;
    }
    out << "\",\n     " << pairs.begin()->first << ", " << (pairs.rbegin()->first - pairs.begin()->first + 1)
        << ", kPairs" << set << ",\n     {";
    std::vector<int> fw(256, 0);
    if (t.fullwidth.count(set))
      for (auto [b, ch] : t.fullwidth.at(set)) fw[static_cast<std::size_t>(b)] = ch;
    for (int b = 0; b < 256; ++b) out << fw[static_cast<std::size_t>(b)] << (b < 255 ? "," : "");
    out << "}},\n";
  }
  out << "};\n\nconst int kDrlmSetCount = " << t.order.size() << ";\n\n";
  out << "const DrlmRow kDrlmStates[kDrlmStateCount] = {\n";
  for (std::size_t r = 0; r < t.states.size(); ++r) {
    const auto& f = t.states[r];
    const int line = t.state_lines[r];
    out << "    {" << number(line, f[0]) << ", " << number(line, f[1]) << ", {";
    for (std::size_t k = 2; k < f.size(); ++k) {
      if (f[k] == "\u2014") {
        out << "{17, 255}, ";
        continue;
      }
      std::size_t slash = f[k].find('/');
      if (slash == std::string::npos) fail(line, "a cell is next/action: " + f[k]);
      int next = number(line, f[k].substr(0, slash));
      int action = number(line, f[k].substr(slash + 1));
      if (next > 17 || next == 16 || action > 4) fail(line, "cell out of range: " + f[k]);
      out << "{" << next << ", " << action << "}, ";
    }
    out << "{17, 255}, {17, 255}}},\n";  // classes 14 and 15
  }
  out << "};\n\nconst DrlmSet* drlmset(int csid) {\n"
         "  for (const DrlmSet& s : kDrlmSets)\n"
         "    if (s.csid == csid) return &s;\n"
         "  return nullptr;\n}\n";
}

// Checks what one section cannot see alone.
void check(const Tables& t) {
  if (t.states.size() != 16) fail(0, "the state table has sixteen rows");
  for (std::size_t r = 0; r < t.states.size(); ++r)
    if (number(t.state_lines[r], t.states[r][0]) != static_cast<int>(r))
      fail(t.state_lines[r], "state rows are in order from 0");
  for (int set : t.order) {
    if (!t.pairs.count(set)) fail(0, "set " + std::to_string(set) + " has no pair table");
    const SetClasses& c = t.classes.at(set);
    // Every class-15 lead has its pair line.
    for (auto [lo, hi] : c.lists[2])
      for (int b = lo; b <= hi; ++b)
        if (!t.pairs.at(set).count(b)) fail(0, "set " + std::to_string(set) + " has no pair line for a lead");
    // Full-width characters exactly for the class-16 cells, the same
    // trail in every lead.
    std::map<int, int> fw = t.fullwidth.count(set) ? t.fullwidth.at(set) : std::map<int, int>{};
    for (const auto& [lead, es] : t.pairs.at(set))
      for (const Entry& e : es)
        for (int b = e.lo; b <= e.hi; ++b)
          if (e.cls == 16 && !fw.count(b))
            fail(0, "set " + std::to_string(set) + ": a class-16 cell without a full-width character");
    for (auto [b, ch] : fw) {
      bool used = false;
      for (const auto& [lead, es] : t.pairs.at(set))
        for (const Entry& e : es)
          if (e.cls == 16 && b >= e.lo && b <= e.hi) used = true;
      if (!used) fail(0, "set " + std::to_string(set) + ": a full-width character for no class-16 cell");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: drlmgen TABLES.txt OUT.cc\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "drlmgen: cannot read " << argv[1] << "\n";
    return 1;
  }
  Tables t;
  std::string section;
  std::string text;
  int line = 0;
  int set = -1;
  while (std::getline(in, text)) {
    ++line;
    text = trim(text);
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '[') {
      section = text;
      continue;
    }
    const bool data_row =
        starts_with(text, "| ") && text.size() > 2 && std::isdigit(static_cast<unsigned char>(text[2]));
    if (section == "[classes]") {
      if (data_row) read_classes(line, text, &t);
    } else if (section == "[pairs]") {
      read_pairs(line, text, &set, &t);
    } else if (section == "[fullwidth]") {
      if (data_row) read_fullwidth(line, text, &t);
    } else if (section == "[states]") {
      if (data_row) read_state(line, text, &t);
    } else {
      fail(line, "a line outside the sections");
    }
  }
  check(t);
  std::ofstream out(argv[2]);
  write(t, out);
  if (!out) {
    std::cerr << "drlmgen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
