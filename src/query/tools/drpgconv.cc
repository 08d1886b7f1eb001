// drpgconv: turns the LALR(1) tables that the generator wrote for a grammar
// into the parse engine's table record, as a C++ source file.
//
// The generator (bison) writes a C parser whose tables have the packed form
// that our engine reads (action bases, packed values with a check column,
// default reductions, goto bases, default gotos, rule left sides and
// lengths), plus a report that lists the rules.  Only those tables are
// taken; the generator's own parse loop is never compiled.  The converter
//   - reads the arrays and sizes out of the generated C file,
//   - reads the rule texts out of the report's "Grammar" section,
//   - numbers the terminals the engine's way: 0 "-end of file-", 1 "end$",
//     2 "error", then the grammar's tokens in the order they are declared,
//     each of which must have the code 256 + its number (the generator
//     numbers its end of input 0, its error token 1 and its unknown-token
//     terminal 2, so the three first terminals trade places),
//   - packs the action and goto entries afresh under those numbers (the
//     generator's packing rests on its own numbers; see pack() below),
//   - builds the 300-code translation table and its reverse,
//   - refuses tables with explicit error entries (the engine has none),
// and writes one const bs::GrammarTables object named on the command line.
//
// Usage: drpgconv <generated.c> <report.output> <c++ object name> <out.cc>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCodes = 300;          // external token codes 0 to 299
constexpr int kNoActions = -32768;   // engine's mark of a default-only state
constexpr int kCodeBase = 256;       // a token's code is 256 + its terminal number
constexpr int kLastTokenCode = 296;  // codes 297 to 299 belong to terminal 0

// The engine's first three terminals.
constexpr int kEndOfFile = 0;  // "-end of file-": codes 297 to 299
constexpr int kEnd = 1;        // "end$": code 0 (end of the text) and 257
constexpr int kError = 2;      // "error": every code without a terminal

[[noreturn]] void die(const std::string& why) {
  std::cerr << "drpgconv: " << why << "\n";
  std::exit(1);
}

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(std::string("cannot read ") + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of "#define NAME value" (value may be parenthesised).
long define_value(const std::string& c, const std::string& name) {
  std::regex re("#define " + name + "\\s+\\(?(-?[0-9]+)\\)?");
  std::smatch m;
  if (!std::regex_search(c, m, re)) die("no #define " + name);
  return std::stol(m[1]);
}

// The numbers of "static const TYPE name[] = { ... };".
std::vector<long> int_array(const std::string& c, const std::string& name) {
  std::string key = " " + name + "[] =";
  auto at = c.find(key);
  if (at == std::string::npos) die("no array " + name);
  auto open = c.find('{', at);
  auto close = c.find("};", open);
  if (open == std::string::npos || close == std::string::npos) die("bad array " + name);
  std::vector<long> out;
  std::string body = c.substr(open + 1, close - open - 1);
  for (size_t i = 0; i < body.size();) {
    if (body[i] == '-' || std::isdigit(static_cast<unsigned char>(body[i]))) {
      size_t used = 0;
      out.push_back(std::stol(body.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return out;
}

// The C string literals of the symbol-name array, up to its null end.
std::vector<std::string> name_array(const std::string& c) {
  auto at = c.find(" yytname[] =");
  if (at == std::string::npos) die("no symbol names");
  auto open = c.find('{', at);
  auto close = c.find("};", open);
  std::vector<std::string> out;
  for (size_t i = open; i < close; ++i) {
    if (c[i] != '"') continue;
    std::string s;
    for (++i; i < close && c[i] != '"'; ++i) {
      if (c[i] == '\\' && i + 1 < close) ++i;
      s += c[i];
    }
    out.push_back(s);
  }
  return out;
}

// Rule texts from the report: rule n of the report is rule n + 1 of the
// tables (the tables keep rule 0 for "no such reduction").
std::vector<std::string> rule_texts(const std::string& report) {
  auto at = report.find("Grammar\n");
  if (at == std::string::npos) die("report has no Grammar section");
  auto end = report.find("\n\n\n", at + 8);
  std::istringstream in(report.substr(at + 8, end - at - 8));
  std::regex full("^\\s*([0-9]+) (\\S+): ?(.*)$");
  std::regex cont("^\\s*([0-9]+)\\s+\\| ?(.*)$");
  std::vector<std::string> out{"-no such reduction-"};
  std::string line, lhs;
  while (std::getline(in, line)) {
    std::smatch m;
    std::string rhs;
    long n;
    if (std::regex_match(line, m, full)) {
      n = std::stol(m[1]);
      lhs = m[2];
      rhs = m[3];
    } else if (std::regex_match(line, m, cont)) {
      n = std::stol(m[1]);
      rhs = m[2];
    } else {
      continue;
    }
    if (n + 1 != static_cast<long>(out.size())) die("rules out of order in report");
    if (rhs == "%empty" || rhs == "\xce\xb5") rhs.clear();
    for (size_t p; (p = rhs.find("$end")) != std::string::npos;) rhs.replace(p, 4, "end$");
    out.push_back(lhs + ":  " + rhs);
  }
  return out;
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

void write_array(std::ostream& o, const char* name, const std::vector<long>& v) {
  o << "const std::int16_t " << name << "[] = {";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 12 == 0) o << "\n   ";
    o << " " << v[i] << ",";
  }
  o << "\n};\n";
}

void write_texts(std::ostream& o, const char* name, const std::vector<std::string>& v) {
  o << "const char* const " << name << "[] = {\n";
  for (const auto& s : v) o << "    " << quoted(s) << ",\n";
  o << "    nullptr,\n};\n";
}

// One entry of a vector to pack: the key (a terminal for an action row, a
// state for a goto column) and the value stored for it.
struct Entry {
  long key;
  long value;
};

// The packed form: packed values and checks, with a base per vector.
struct Packed {
  std::vector<long> values;  // packed values (0 where unused)
  std::vector<long> check;   // key of the entry at each index (-1 where unused)
  std::vector<long> bases;   // per vector; kNoActions for a vector without entries
};

// Packs the vectors into one table.  Entry k of a vector with base b lies
// at index b + key with check = key; a lookup (b, key) takes the entry only
// when the check matches.  Because the check equals the index less the
// base, an entry is found under one base only, so bases must be distinct;
// vectors with the same entries share one base (they answer every lookup
// alike).  Vectors are placed largest first, each at the lowest base that
// finds all its places free.  A vector without entries gets kNoActions,
// which puts every lookup below index 0.
Packed pack(const std::vector<std::vector<Entry>>& vectors) {
  Packed out;
  out.bases.assign(vectors.size(), kNoActions);
  std::vector<size_t> order(vectors.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return vectors[a].size() > vectors[b].size(); });
  std::set<long> used_bases;
  std::map<std::vector<std::pair<long, long>>, long> placed;  // entries -> base
  for (size_t v : order) {
    const std::vector<Entry>& entries = vectors[v];
    if (entries.empty()) continue;
    std::vector<std::pair<long, long>> key;
    long low = entries[0].key;
    for (const Entry& e : entries) {
      key.emplace_back(e.key, e.value);
      low = std::min(low, e.key);
    }
    if (auto it = placed.find(key); it != placed.end()) {
      out.bases[v] = it->second;
      continue;
    }
    for (long base = -low;; ++base) {
      if (used_bases.count(base)) continue;
      bool free = true;
      for (const Entry& e : entries) {
        const size_t i = static_cast<size_t>(base + e.key);
        if (i < out.check.size() && out.check[i] >= 0) {
          free = false;
          break;
        }
      }
      if (!free) continue;
      for (const Entry& e : entries) {
        const size_t i = static_cast<size_t>(base + e.key);
        if (i >= out.check.size()) {
          out.check.resize(i + 1, -1);
          out.values.resize(i + 1, 0);
        }
        out.check[i] = e.key;
        out.values[i] = e.value;
      }
      out.bases[v] = base;
      used_bases.insert(base);
      placed.emplace(key, base);
      break;
    }
  }
  if (out.check.size() > 32767) die("packed table too large for 16-bit indexes");
  return out;
}

// The translation of the 300 external codes: 0 and 257 to "end$", each
// token code (258 to 256 + the highest terminal) to its own terminal, 297
// to 299 to "-end of file-", every other code to "error".  OUT *reverse
// gives each terminal the code 256 + its number; "-end of file-" has 297.
std::vector<long> translation(long highest, std::vector<long>* reverse) {
  std::vector<long> trans(kCodes, kError);
  trans[0] = kEnd;
  trans[kCodeBase + kEnd] = kEnd;
  for (long t = kError; t <= highest; ++t) trans[kCodeBase + t] = t;
  for (long code = kLastTokenCode + 1; code < kCodes; ++code) trans[code] = kEndOfFile;
  reverse->assign(static_cast<size_t>(highest + 1), 0);
  for (long t = 0; t <= highest; ++t) (*reverse)[t] = kCodeBase + t;
  (*reverse)[kEndOfFile] = kLastTokenCode + 1;
  return trans;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: drpgconv <generated.c> <report> <object name> <out.cc>");
  const std::string c = slurp(argv[1]);
  const std::string report = slurp(argv[2]);
  const std::string object = argv[3];

  const long last = define_value(c, "YYLAST");
  const long ntokens = define_value(c, "YYNTOKENS");
  const long nnts = define_value(c, "YYNNTS");
  const long nrules = define_value(c, "YYNRULES");
  const long nstates = define_value(c, "YYNSTATES");
  const long maxutok = define_value(c, "YYMAXUTOK");
  const long pact_ninf = define_value(c, "YYPACT_NINF");
  const long table_ninf = define_value(c, "YYTABLE_NINF");

  std::vector<long> pact = int_array(c, "yypact");
  std::vector<long> defact = int_array(c, "yydefact");
  std::vector<long> pgoto = int_array(c, "yypgoto");
  std::vector<long> defgoto = int_array(c, "yydefgoto");
  std::vector<long> table = int_array(c, "yytable");
  std::vector<long> check = int_array(c, "yycheck");
  std::vector<long> r1 = int_array(c, "yyr1");
  std::vector<long> r2 = int_array(c, "yyr2");
  std::vector<long> translate = int_array(c, "yytranslate");
  std::vector<std::string> names = name_array(c);
  std::vector<std::string> rules = rule_texts(report);

  if (static_cast<long>(pact.size()) != nstates || static_cast<long>(defact.size()) != nstates)
    die("state tables do not match the state count");
  if (static_cast<long>(pgoto.size()) != nnts || static_cast<long>(defgoto.size()) != nnts)
    die("goto tables do not match the nonterminal count");
  if (static_cast<long>(table.size()) != last + 1 || static_cast<long>(check.size()) != last + 1)
    die("packed tables do not match the last index");
  if (static_cast<long>(r1.size()) != nrules + 1 || static_cast<long>(r2.size()) != nrules + 1)
    die("rule tables do not match the rule count");
  if (static_cast<long>(rules.size()) != nrules + 1) die("report rule count differs");
  if (static_cast<long>(names.size()) != ntokens + nnts) die("symbol names do not match");
  if (static_cast<long>(translate.size()) != maxutok + 1) die("translation size differs");

  for (long v : table)
    if (v == table_ninf && table_ninf >= 0) die("explicit error entries are not supported");
  for (long i = 0; i <= last; ++i)
    if (table[i] == table_ninf && check[i] >= 0) die("explicit error entries are not supported");

  // Rule left sides as nonterminal numbers (0 = the accept symbol).
  std::vector<long> lhs(r1.size());
  for (size_t r = 1; r < r1.size(); ++r) lhs[r] = r1[r] - ntokens;

  // Terminal numbers: the generator's end of input, error token and
  // unknown-token terminal become "end$", "error" and "-end of file-";
  // every token keeps its number, which its code must match.
  const long highest = ntokens - 1;
  if (kCodeBase + highest > kLastTokenCode) die("too many tokens for codes 259 to 296");
  auto ours = [](long t) -> long { return t == 0 ? kEnd : t == 1 ? kError : t == 2 ? kEndOfFile : t; };
  std::vector<long> code_of(ntokens, -1);
  for (long code = 1; code <= maxutok; ++code) {
    const long t = translate[code];
    if (t >= 3 && code_of[t] < 0) code_of[t] = code;
  }
  for (long t = 3; t < ntokens; ++t) {
    if (code_of[t] != kCodeBase + t)
      die("token " + names[t] + " needs the code " + std::to_string(kCodeBase + t) +
          " (256 + its place among the terminals)");
  }

  // The explicit entries of the generator's tables under our numbers: per
  // state its actions, per nonterminal its gotos.
  std::vector<std::vector<Entry>> vectors(nstates + nnts);
  for (long st = 0; st < nstates; ++st) {
    if (pact[st] == pact_ninf) continue;
    for (long t = 0; t < ntokens; ++t) {
      const long i = pact[st] + t;
      if (i >= 0 && i <= last && check[i] == t) vectors[st].push_back({ours(t), table[i]});
    }
    std::sort(vectors[st].begin(), vectors[st].end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
  }
  for (long a = 0; a < nnts; ++a) {
    for (long st = 0; st < nstates; ++st) {
      const long i = pgoto[a] + st;
      if (i >= 0 && i <= last && check[i] == st) vectors[nstates + a].push_back({st, table[i]});
    }
  }
  const Packed packed = pack(vectors);
  const std::vector<long> action_bases(packed.bases.begin(), packed.bases.begin() + nstates);
  const std::vector<long> goto_bases(packed.bases.begin() + nstates, packed.bases.end());
  const long packed_last = static_cast<long>(packed.check.size()) - 1;

  std::vector<long> reverse;
  const std::vector<long> trans = translation(highest, &reverse);

  std::vector<std::string> terminals(names.begin(), names.begin() + ntokens);
  terminals[kEndOfFile] = "-end of file-";
  terminals[kEnd] = "end$";
  terminals[kError] = "error";
  terminals.push_back("-list end-");
  std::vector<std::string> nonterminals(names.begin() + ntokens, names.end());

  std::ofstream o(argv[4]);
  if (!o) die(std::string("cannot write ") + argv[4]);
  o << "// Generated by drpgconv from the generator's tables; never edit by hand.\n"
    << "#include <cstdint>\n\n#include \"query/bs.h\"\n\nnamespace {\n\n";
  write_array(o, "kDefaultReductions", defact);
  write_array(o, "kDefaultGotos", defgoto);
  write_array(o, "kActionBases", action_bases);
  write_array(o, "kGotoBases", goto_bases);
  write_array(o, "kPacked", packed.values);
  write_array(o, "kCheck", packed.check);
  write_array(o, "kRuleLhs", lhs);
  write_array(o, "kRuleLengths", r2);
  write_array(o, "kTranslation", trans);
  write_array(o, "kReverse", reverse);
  write_texts(o, "kRuleTexts", rules);
  write_texts(o, "kTerminalNames", terminals);
  write_texts(o, "kNonterminalNames", nonterminals);
  o << "\n}  // namespace\n\n"
    << "extern const bs::GrammarTables " << object << ";\n"
    << "const bs::GrammarTables " << object << " = {\n"
    << "    " << nstates << ",  // states\n"
    << "    " << nnts << ",  // nonterminals\n"
    << "    " << ntokens - 1 << ",  // terminal count (highest terminal number)\n"
    << "    " << nrules << ",  // rules\n"
    << "    " << packed_last << ",  // last packed index\n"
    << "    kDefaultReductions, kDefaultGotos, kActionBases, kGotoBases, kPacked, kCheck,\n"
    << "    kRuleLhs, kRuleLengths, kTranslation, kReverse,\n"
    << "    kRuleTexts, kTerminalNames, kNonterminalNames,\n};\n";
  if (!o.flush()) die("write failed");
  return 0;
}
