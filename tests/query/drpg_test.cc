// The generated table records and the grammar run's error frame.
//
// The tables are checked for what makes any table record right, never for
// the sizes of one grammar, so that a change of the grammar meets no test
// to re-pin: counts that agree with the name lists, rule texts that agree
// with the rule tables, actions and gotos that land on states and rules
// that exist, every packed entry owned by a state or a nonterminal, every
// state entered on one symbol and reached from the first, one accepting
// state, the marker rules reduced before the next token is read; and the
// converted tables answer every lookup as the generator's own report of
// its automaton lists it, with no conflict beyond those the grammar
// declares.  The same checks run over the toy grammar of the engine's
// tests, and copies of its tables with one fault each show that the checks
// find faults.  The lexer's token codes are checked against the terminal
// table.  The grammar run: the engine's own 108 removed, 10900 left, other
// errors handed on, an unbalanced frame reported as 666.
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/drum.h"
#include "platform/core/heap.h"
#include "query_fixture.h"
#include "support/files.h"

extern const bs::GrammarTables kToyTables;

namespace {

using query_test::QueryTest;

// ---- lookups, the engine's way (src/query/README.md, "Tables") ----

// The packed entry of state `s` for terminal `t`, in *value; false when
// the state has none for it.
bool action_entry(const bs::GrammarTables& g, int s, int t, int* value) {
  if (g.action_bases[s] == bs::kNoActions) return false;
  const int i = g.action_bases[s] + t;
  if (i < 0 || i > g.last_packed || g.check[i] != t) return false;
  *value = g.packed[i];
  return true;
}

// What state `s` does on terminal `t`: a shift to state v (v > 0), a
// reduction by rule -v (v < 0) or an error (0).
int action(const bs::GrammarTables& g, int s, int t) {
  int v = 0;
  if (action_entry(g, s, t, &v)) return v;
  return g.default_reductions[s] > 0 ? -g.default_reductions[s] : 0;
}

// The packed goto of state `s` on nonterminal `a`, in *value; false when
// the nonterminal's default applies.
bool goto_entry(const bs::GrammarTables& g, int a, int s, int* value) {
  const int i = g.goto_bases[a] + s;
  if (i < 0 || i > g.last_packed || g.check[i] != s) return false;
  *value = g.packed[i];
  return true;
}

int go(const bs::GrammarTables& g, int a, int s) {
  int v = 0;
  return goto_entry(g, a, s, &v) ? v : g.default_gotos[a];
}

// Entries of a null-ended list, counted up to `most` (a list without its
// null end counts most + 1).
int listed(const char* const* names, int most) {
  int n = 0;
  while (n <= most && names[n] != nullptr) ++n;
  return n;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out.empty() ? "nothing" : out;
}

// The number of the nonterminal named `name`, -1 when there is none.
int nonterminal_of(const bs::GrammarTables& g, const std::string& name) {
  for (int a = 0; a < g.nonterminals; ++a)
    if (name == g.nonterminal_names[a]) return a;
  return -1;
}

// The number of the terminal named `name`, -1 when there is none.
int terminal_of(const bs::GrammarTables& g, const std::string& name) {
  for (int t = 0; t <= g.terminals + 1; ++t)
    if (name == g.terminal_names[t]) return t;
  return -1;
}

// ---- what makes a table record right ----

// The faults of `g`, one text each; none for sound tables.  The rules
// whose left side is one of `markers` switch the lexer's modes: each must
// be reduced as the default of a state without explicit actions, so that
// it runs before the next token is read.
std::vector<std::string> table_faults(const bs::GrammarTables& g, const std::set<std::string>& markers) {
  std::vector<std::string> out;
  auto fault = [&out](const std::string& what) { out.push_back(what); };
  const int states = g.states, nts = g.nonterminals, terms = g.terminals, rules = g.rules;

  // The name lists hold as many names as the counts say, the engine's
  // first three terminals and its list end in their places.
  if (states < 1 || nts < 2 || terms < 2 || rules < 1) return {"counts out of range"};
  if (listed(g.terminal_names, terms + 2) != terms + 2) fault("terminal names: not terminals + 2 of them");
  if (listed(g.nonterminal_names, nts) != nts) fault("nonterminal names: not nonterminals of them");
  if (listed(g.rule_texts, rules + 1) != rules + 1) fault("rule texts: not rules + 1 of them");
  if (!out.empty()) return out;  // what follows reads the lists by the counts
  const char* const fixed[] = {"-end of file-", "end$", "error"};
  for (int t = 0; t < 3; ++t)
    if (std::string(g.terminal_names[t]) != fixed[t]) fault("terminal " + std::to_string(t) + " is not " + fixed[t]);
  if (std::string(g.terminal_names[terms + 1]) != "-list end-") fault("the terminal list does not end in -list end-");
  if (std::string(g.nonterminal_names[0]) != "$accept") fault("nonterminal 0 is not $accept");
  if (std::string(g.rule_texts[0]) != "-no such reduction-") fault("rule 0 is not -no such reduction-");

  // Each rule's text names its left side and as many known symbols as the
  // rule's length; rule 1, and only rule 1, reduces to the accept symbol,
  // its text ending in the end of the text.
  for (int r = 1; r <= rules; ++r) {
    const std::string text = g.rule_texts[r];
    const std::string at = "rule " + std::to_string(r) + " \"" + text + "\": ";
    const int lhs = g.rule_lhs[r];
    if (lhs < 0 || lhs >= nts || (lhs == 0) != (r == 1)) {
      fault(at + "left side " + std::to_string(lhs));
      continue;
    }
    const std::string head = std::string(g.nonterminal_names[lhs]) + ":  ";
    if (text.compare(0, head.size(), head) != 0) {
      fault(at + "the text does not start with its left side");
      continue;
    }
    const std::vector<std::string> rhs = words_of(text.substr(head.size()));
    if (static_cast<int>(rhs.size()) != g.rule_lengths[r])
      fault(at + "length " + std::to_string(g.rule_lengths[r]) + ", the text has " + std::to_string(rhs.size()));
    for (const std::string& sym : rhs)
      if (terminal_of(g, sym) < 0 && nonterminal_of(g, sym) < 0) fault(at + "unknown symbol " + sym);
    if (r == 1 && (rhs.empty() || rhs.back() != "end$")) fault(at + "the accepting rule does not end in end$");
  }

  // Actions and gotos land on states and rules that exist; a state with a
  // base has entries; there are no explicit error entries.
  for (int s = 0; s < states; ++s) {
    const std::string at = "state " + std::to_string(s) + ": ";
    if (g.default_reductions[s] > rules)
      fault(at + "default reduction by rule " + std::to_string(g.default_reductions[s]));
    if (g.action_bases[s] == bs::kNoActions) continue;
    int entries = 0;
    for (int t = 0; t <= terms; ++t) {
      int v = 0;
      if (!action_entry(g, s, t, &v)) continue;
      ++entries;
      if (v == 0 || v >= states || -v > rules) fault(at + "entry " + std::to_string(v) + " on " + g.terminal_names[t]);
    }
    if (entries == 0) fault(at + "a base without entries");
  }
  for (int a = 1; a < nts; ++a) {
    const std::string at = std::string("goto on ") + g.nonterminal_names[a] + ": ";
    if (g.default_gotos[a] <= 0 || g.default_gotos[a] >= states)
      fault(at + "default state " + std::to_string(g.default_gotos[a]));
    for (int s = 0; s < states; ++s) {
      int v = 0;
      if (goto_entry(g, a, s, &v) && (v <= 0 || v >= states))
        fault(at + "from state " + std::to_string(s) + " to " + std::to_string(v));
    }
  }
  if (!out.empty()) return out;  // what follows follows the lookups

  // Every packed entry is found by a lookup of some state or nonterminal.
  for (int i = 0; i <= g.last_packed; ++i) {
    const int k = g.check[i];
    if (k < 0) continue;
    bool owned = false;
    for (int s = 0; s < states && !owned; ++s)
      owned = g.action_bases[s] != bs::kNoActions && k <= terms && g.action_bases[s] + k == i;
    for (int a = 1; a < nts && !owned; ++a) owned = k < states && g.goto_bases[a] + k == i;
    if (!owned) fault("packed entry " + std::to_string(i) + " belongs to no state and no nonterminal");
  }

  // Every state but the first is entered on exactly one symbol (a shift of
  // one terminal or a goto on one nonterminal), the first on none.
  std::vector<std::set<std::string>> entered(static_cast<std::size_t>(states));
  for (int s = 0; s < states; ++s)
    for (int t = 0; t <= terms; ++t) {
      int v = 0;
      if (action_entry(g, s, t, &v) && v > 0) entered[static_cast<std::size_t>(v)].insert(g.terminal_names[t]);
    }
  for (int a = 1; a < nts; ++a) {
    entered[static_cast<std::size_t>(g.default_gotos[a])].insert(g.nonterminal_names[a]);
    for (int s = 0; s < states; ++s) {
      int v = 0;
      if (goto_entry(g, a, s, &v)) entered[static_cast<std::size_t>(v)].insert(g.nonterminal_names[a]);
    }
  }
  for (int s = 0; s < states; ++s)
    if (entered[static_cast<std::size_t>(s)].size() != (s == 0 ? 0u : 1u))
      fault("state " + std::to_string(s) + " is entered on " + joined(entered[static_cast<std::size_t>(s)]));

  // Every state is reached from the first.
  std::vector<bool> reached(static_cast<std::size_t>(states), false);
  std::vector<int> todo = {0};
  reached[0] = true;
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    std::vector<int> next;
    for (int t = 0; t <= terms; ++t)
      if (const int v = action(g, s, t); v > 0) next.push_back(v);
    for (int a = 1; a < nts; ++a) next.push_back(go(g, a, s));
    for (int n : next)
      if (!reached[static_cast<std::size_t>(n)]) {
        reached[static_cast<std::size_t>(n)] = true;
        todo.push_back(n);
      }
  }
  for (int s = 0; s < states; ++s)
    if (!reached[static_cast<std::size_t>(s)]) fault("state " + std::to_string(s) + " is never reached");

  // One state accepts: without explicit actions, it reduces to the accept
  // symbol.
  int accepting = 0;
  for (int s = 0; s < states; ++s)
    if (g.action_bases[s] == bs::kNoActions && g.default_reductions[s] == 1) ++accepting;
  if (accepting != 1) fault(std::to_string(accepting) + " accepting states");

  // The marker rules: each reduced as the default of a state without
  // explicit actions, and never by an explicit entry.
  std::set<int> marker_rules;
  for (const std::string& m : markers)
    if (nonterminal_of(g, m) <= 0) fault("no nonterminal " + m + " to mark");
  for (int r = 2; r <= rules; ++r)
    if (markers.count(g.nonterminal_names[g.rule_lhs[r]])) marker_rules.insert(r);
  std::set<int> seen;
  for (int s = 0; s < states; ++s) {
    for (int t = 0; t <= terms; ++t) {
      int v = 0;
      if (action_entry(g, s, t, &v) && v < 0 && marker_rules.count(-v))
        fault("state " + std::to_string(s) + " reduces marker rule " + std::to_string(-v) + " on " +
              g.terminal_names[t]);
    }
    const int r = g.default_reductions[s];
    if (!marker_rules.count(r)) continue;
    if (g.action_bases[s] != bs::kNoActions)
      fault("state " + std::to_string(s) + " reduces marker rule " + std::to_string(r) + " but has explicit actions");
    else
      seen.insert(r);
  }
  for (int r : marker_rules)
    if (!seen.count(r)) fault("marker rule " + std::to_string(r) + " is not reduced in a state of its own");
  return out;
}

// Where the converted tables `g` answer a lookup otherwise than the
// generator's report of its automaton (`report`, its .output file) lists
// it, and the conflicts the report counts beyond those that the grammar
// text `grammar` declares (%expect, %expect-rr).  The report numbers
// rules from 0 (the tables from 1, rule 0 being "no such reduction") and
// names the end of the text "$end".
std::vector<std::string> report_faults(const bs::GrammarTables& g, const std::string& report,
                                       const std::string& grammar) {
  std::vector<std::string> out;
  auto fault = [&out](const std::string& what) {
    if (out.size() < 20) out.push_back(what);
  };
  struct Listed {
    std::map<int, int> actions;  // terminal -> shift v (> 0), reduction -rule, error 0
    int otherwise = 0;           // what every other terminal does
    std::map<int, int> gotos;    // nonterminal -> state
  };
  std::vector<Listed> states;
  const std::regex state_re(R"(^State (\d+)$)");
  const std::regex shift_re(R"(^    (\S+) +shift, and go to state (\d+)$)");
  const std::regex reduce_re(R"(^    (\S+) +reduce using rule (\d+) \(\S+\)$)");
  const std::regex accept_re(R"(^    \$default +accept$)");
  const std::regex goto_re(R"(^    (\S+) +go to state (\d+)$)");
  const std::regex error_re(R"(^    (\S+) +error \(nonassociative\)$)");
  const std::regex conflicts_re(R"(^State \d+ conflicts:(.*)$)");
  const std::regex count_re(R"((\d+) (shift/reduce|reduce/reduce))");
  auto terminal = [&](const std::string& name) { return name == "$end" ? bs::kTermEnd : terminal_of(g, name); };
  int shift_reduce = 0, reduce_reduce = 0;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, conflicts_re)) {
      const std::string counts = m[1];
      for (auto it = std::sregex_iterator(counts.begin(), counts.end(), count_re); it != std::sregex_iterator(); ++it)
        ((*it)[2] == "shift/reduce" ? shift_reduce : reduce_reduce) += std::stoi((*it)[1]);
    } else if (std::regex_match(line, m, state_re)) {
      if (std::stoi(m[1]) != static_cast<int>(states.size()))
        fault("report: state " + std::string(m[1]) + " out of order");
      states.emplace_back();
    } else if (states.empty()) {
      continue;
    } else if (std::regex_match(line, m, accept_re)) {
      states.back().otherwise = -1;
    } else if (std::regex_match(line, m, shift_re) || std::regex_match(line, m, reduce_re) ||
               std::regex_match(line, m, error_re)) {
      const bool shift = line.find(" shift, ") != std::string::npos;
      const bool error = line.find(" error (") != std::string::npos;
      const int v = error ? 0 : shift ? std::stoi(m[2]) : -(std::stoi(m[2]) + 1);
      if (m[1] == "$default") {
        states.back().otherwise = v;
      } else if (const int t = terminal(m[1]); t < 0) {
        fault("report: unknown terminal " + std::string(m[1]));
      } else {
        states.back().actions[t] = v;
      }
    } else if (std::regex_match(line, m, goto_re)) {
      if (const int a = nonterminal_of(g, m[1]); a <= 0)
        fault("report: unknown nonterminal " + std::string(m[1]));
      else
        states.back().gotos[a] = std::stoi(m[2]);
    }
  }
  if (static_cast<int>(states.size()) != g.states)
    fault("the report lists " + std::to_string(states.size()) + " states, the tables have " + std::to_string(g.states));
  for (int s = 0; s < g.states && s < static_cast<int>(states.size()); ++s) {
    const Listed& l = states[static_cast<std::size_t>(s)];
    for (int t = 0; t <= g.terminals; ++t) {
      const auto it = l.actions.find(t);
      const int want = it != l.actions.end() ? it->second : l.otherwise;
      const int have = action(g, s, t);
      if (have != want)
        fault("state " + std::to_string(s) + " on " + g.terminal_names[t] + ": the tables say " + std::to_string(have) +
              ", the report " + std::to_string(want));
    }
    for (const auto& [a, want] : l.gotos)
      if (const int have = go(g, a, s); have != want)
        fault("state " + std::to_string(s) + " on " + g.nonterminal_names[a] + ": the tables go to " +
              std::to_string(have) + ", the report to " + std::to_string(want));
  }
  std::smatch m;
  const int expect_sr = std::regex_search(grammar, m, std::regex(R"(%expect\s+(\d+))")) ? std::stoi(m[1]) : 0;
  const int expect_rr = std::regex_search(grammar, m, std::regex(R"(%expect-rr\s+(\d+))")) ? std::stoi(m[1]) : 0;
  if (shift_reduce > expect_sr || reduce_reduce > expect_rr)
    fault(std::to_string(shift_reduce) + " shift/reduce and " + std::to_string(reduce_reduce) +
          " reduce/reduce conflicts, declared " + std::to_string(expect_sr) + " and " + std::to_string(expect_rr));
  return out;
}

// The rules of the query grammar that switch the lexer's modes: a call's
// opening (parameters follow), a stored query's opening (its name
// follows), and the closing of each.
const std::set<std::string> kQueryMarkers = {"spsqlbegin", "spsql", "thesbegin", "thes", "sqebegin", "sqe"};
// The toy grammar's one marker rule, "open: OPEN".
const std::set<std::string> kToyMarkers = {"open"};

std::string lines(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += f + "\n";
  return out;
}

TEST(QueryTables, RecordInvariants) {
  EXPECT_EQ(table_faults(kDrpgQueryTables, kQueryMarkers), std::vector<std::string>{})
      << lines(table_faults(kDrpgQueryTables, kQueryMarkers));
  EXPECT_EQ(table_faults(kToyTables, kToyMarkers), std::vector<std::string>{})
      << lines(table_faults(kToyTables, kToyMarkers));
}

// The converter renumbers the terminals and packs the tables afresh: every
// action and goto of the result is the one the generator's report lists.
TEST(QueryTables, LookupsAgreeWithTheGeneratorsReport) {
  const struct {
    const char* what;
    const bs::GrammarTables& g;
    const char* report;   // the generator's report in the build tree
    const char* grammar;  // the grammar in the source tree
  } grammars[] = {
      {"query grammar", kDrpgQueryTables, DOVRANE_QUERY_GRAMMAR_REPORT, "src/query/drpgrammar.y"},
      {"toy grammar", kToyTables, DOVRANE_TOY_GRAMMAR_REPORT, "tests/query/toy.y"},
  };
  for (const auto& c : grammars) {
    std::string grammar;
    ASSERT_NO_FATAL_FAILURE(support::read_source_file(c.grammar, &grammar));
    const std::string report = support::read_file(c.report);
    ASSERT_FALSE(report.empty()) << c.report;
    const std::vector<std::string> faults = report_faults(c.g, report, grammar);
    EXPECT_EQ(faults, std::vector<std::string>{}) << c.what << "\n" << lines(faults);
  }
}

// A copy of a table record whose arrays a test may change; the names and
// the translation stay those of the original.
struct TableCopy {
  std::vector<std::int16_t> default_reductions, default_gotos, action_bases, goto_bases, packed, check, rule_lengths;
  bs::GrammarTables g;

  explicit TableCopy(const bs::GrammarTables& from) : g(from) {
    auto copy = [](const std::int16_t* p, int n) { return std::vector<std::int16_t>(p, p + n); };
    default_reductions = copy(from.default_reductions, from.states);
    default_gotos = copy(from.default_gotos, from.nonterminals);
    action_bases = copy(from.action_bases, from.states);
    goto_bases = copy(from.goto_bases, from.nonterminals);
    packed = copy(from.packed, from.last_packed + 1);
    check = copy(from.check, from.last_packed + 1);
    rule_lengths = copy(from.rule_lengths, from.rules + 1);
    g.default_reductions = default_reductions.data();
    g.default_gotos = default_gotos.data();
    g.action_bases = action_bases.data();
    g.goto_bases = goto_bases.data();
    g.packed = packed.data();
    g.check = check.data();
    g.rule_lengths = rule_lengths.data();
  }
  TableCopy(const TableCopy&) = delete;

  // The rule whose text is `text`.
  int rule(const std::string& text) const {
    for (int r = 1; r <= g.rules; ++r)
      if (text == g.rule_texts[r]) return r;
    return -1;
  }
};

// Each copy of the toy tables carries one fault that a faulty converter
// could make, and the checks find every one: the invariants each fault
// that breaks one (`invariant`, a part of the fault's text), the report
// every fault that changes what a lookup answers.
TEST(QueryTables, ChecksFindAFaultInTheTables) {
  const bs::GrammarTables& toy = kToyTables;
  const int A = terminal_of(toy, "A"), B = terminal_of(toy, "B"), L = terminal_of(toy, "L");
  const int close = terminal_of(toy, "CLOSE");
  const int list = nonterminal_of(toy, "list"), item = nonterminal_of(toy, "item"), open = nonterminal_of(toy, "open");
  ASSERT_TRUE(A > 0 && B > 0 && L > 0 && close > 0 && list > 0 && item > 0 && open > 0);
  const int after_open = go(toy, open, 0);                                // item: open . CLOSE
  const int after_l = action(toy, 0, L);                                  // item: L . list R
  const int after_a = action(toy, 0, A);                                  // item: A .
  const int after_open_token = action(toy, 0, terminal_of(toy, "OPEN"));  // open: OPEN .
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  const struct {
    const char* what;
    std::function<void(TableCopy&)> spoil;
    const char* invariant;  // part of a fault the invariants find, "" when they cannot see it
    bool lookups_change;    // the report finds it
  } cases[] = {
      {"the shift on CLOSE after open is lost",
       [&](TableCopy& c) { c.check[at(c.g.action_bases[after_open] + close)] = -1; }, "a base without entries", true},
      {"the shift on A goes where the shift on B goes",
       [&](TableCopy& c) { c.packed[at(c.g.action_bases[0] + A)] = static_cast<std::int16_t>(action(c.g, 0, B)); },
       "is entered on A B", true},
      {"the goto on list after L goes where the goto on list from the start goes",
       [&](TableCopy& c) {
         c.packed[at(c.g.goto_bases[list] + after_l)] = static_cast<std::int16_t>(go(c.g, list, 0));
       },
       "is entered on nothing", true},
      {"the gotos on item are found nowhere", [&](TableCopy& c) { c.goto_bases[at(item)] += 1000; },
       "belongs to no state", true},
      {"the state that reduces open: OPEN shares the first state's actions",
       [&](TableCopy& c) { c.action_bases[at(after_open_token)] = c.action_bases[0]; }, "but has explicit actions",
       true},
      {"the state after A reduces by item: B",
       [&](TableCopy& c) { c.default_reductions[at(after_a)] = static_cast<std::int16_t>(c.rule("item:  B")); }, "",
       true},
      {"item: B C is one symbol long", [&](TableCopy& c) { c.rule_lengths[at(c.rule("item:  B C"))] = 1; },
       "length 1, the text has 2", false},
  };
  std::string grammar;
  ASSERT_NO_FATAL_FAILURE(support::read_source_file("tests/query/toy.y", &grammar));
  const std::string report = support::read_file(DOVRANE_TOY_GRAMMAR_REPORT);
  ASSERT_FALSE(report.empty());
  for (const auto& c : cases) {
    TableCopy copy(toy);
    c.spoil(copy);
    const std::string invariants = lines(table_faults(copy.g, kToyMarkers));
    const std::string lookups = lines(report_faults(copy.g, report, grammar));
    if (*c.invariant) {
      EXPECT_NE(invariants.find(c.invariant), std::string::npos) << c.what << "\n" << invariants;
    }
    EXPECT_EQ(!lookups.empty(), c.lookups_change) << c.what << "\n" << lookups;
  }
}

// The lexer's token codes and the terminals they stand for: a token's code
// is 256 + the place of its terminal's name.
const struct {
  int code;
  const char* name;
} kTokens[] = {
    {kDrpTokWord, "WORD"},       {kDrpTokWcWord, "WCWORD"},
    {kDrpTokParam, "PARAM"},     {kDrpTokSqeName, "SQENAME"},
    {kDrpTokOParen, "OPAREN"},   {kDrpTokCParen, "CPAREN"},
    {kDrpTokOSquare, "OSQUARE"}, {kDrpTokCSquare, "CSQUARE"},
    {kDrpTokOEscape, "OESCAPE"}, {kDrpTokCEscape, "CESCAPE"},
    {kDrpTokExecute, "EXECUTE"}, {kDrpTokSqe, "SQE"},
    {kDrpTokSyn, "SYN"},         {kDrpTokNt, "NT"},
    {kDrpTokBt, "BT"},           {kDrpTokPt, "PT"},
    {kDrpTokTt, "TT"},           {kDrpTokRt, "RT"},
    {kDrpTokBtp, "BTP"},         {kDrpTokBtg, "BTG"},
    {kDrpTokNtp, "NTP"},         {kDrpTokNtg, "NTG"},
    {kDrpTokStem, "STEM"},       {kDrpTokFuzzy, "FUZZY_MATCH"},
    {kDrpTokSoundex, "SOUNDEX"}, {kDrpTokThemeNoExp, "THEME_NOEXP"},
    {kDrpTokPlSep, "PLSEP"},     {kDrpTokAny, "ANY"},
    {kDrpTokOr, "OR"},           {kDrpTokAnd, "AND"},
    {kDrpTokNot, "NOT"},         {kDrpTokMinus, "MINUS"},
    {kDrpTokNear, "NEAR"},       {kDrpTokEquiv, "EQUIV"},
    {kDrpTokThresh, "THRESH"},   {kDrpTokWeight, "WEIGHT"},
    {kDrpTokMaxDoc, "MAX_DOC"},  {kDrpTokFirstDoc, "FIRST_DOC"},
};

// The terminal-name table in its order: the engine's three first, then
// the lexer's tokens, each in the place its code gives, every place from
// 3 to the last terminal taken once, then the list end.
TEST(QueryTables, TerminalNamesInTheirOrder) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  EXPECT_STREQ(g.terminal_names[bs::kTermEndOfFile], "-end of file-");
  EXPECT_STREQ(g.terminal_names[bs::kTermEnd], "end$");
  EXPECT_STREQ(g.terminal_names[bs::kTermError], "error");
  EXPECT_EQ(kDrpTokError - 256, bs::kTermError);
  std::set<int> places;
  for (const auto& k : kTokens) {
    const int place = k.code - 256;
    ASSERT_TRUE(place >= 3 && place <= g.terminals) << k.name << " " << k.code;
    EXPECT_TRUE(places.insert(place).second) << k.name << " takes a place already taken";
    EXPECT_STREQ(g.terminal_names[place], k.name);
  }
  EXPECT_EQ(places.size(), static_cast<std::size_t>(g.terminals - 2)) << "every token has a code of the lexer";
  EXPECT_STREQ(g.terminal_names[g.terminals + 1], "-list end-");
  EXPECT_EQ(g.terminal_names[g.terminals + 2], nullptr);
}

// Each token code of the lexer translates to its terminal, and the reverse
// table gives the code back.
TEST(QueryTables, LexerCodesFollowTheTerminalTable) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  EXPECT_EQ(g.translation[kDrpTokError], bs::kTermError);
  EXPECT_EQ(g.reverse[bs::kTermError], kDrpTokError);
  for (const auto& k : kTokens) {
    EXPECT_STREQ(g.terminal_names[g.translation[k.code]], k.name);
    EXPECT_EQ(g.reverse[k.code - 256], k.code) << k.name;
  }
}

// The translation of the 300 codes: 0 and 257 to "end$", each code from
// 258 to 256 + the last terminal to its own terminal, 297 to 299 to
// terminal 0, every other code to "error"; the reverse table names a code
// of every terminal.
TEST(QueryTables, TranslationOfEveryCode) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  ASSERT_LE(256 + g.terminals, 296);
  for (int code = 0; code < 300; ++code) {
    int want = 2;
    if (code == 0 || code == 257) want = 1;
    if (code >= 258 && code <= 256 + g.terminals) want = code - 256;
    if (code >= 297) want = 0;
    EXPECT_EQ(g.translation[code], want) << code;
  }
  for (int t = 0; t <= g.terminals; ++t) EXPECT_EQ(g.translation[g.reverse[t]], t) << t;
}

class GrammarRun : public QueryTest {
 protected:
  DrpBlock* block = nullptr;
  DrpState ps{};

  void prepare(const char* text) {
    block = static_cast<DrpBlock*>(drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
    drpminit(block, kDrpFirstBlock, kh_);
    drpmstate(&ps, kh_, block, "", text, keywords, 0);
  }
};

// Exhausted memory anywhere in a parse fails it cleanly; the engine's own
// 108 never stays on the stack, and when the engine's memory failed the
// allocator's 10900 does.
TEST_F(GrammarRun, ExhaustedMemoryLeaves10900AndNever108) {
  bool engine_failed = false;
  for (long n = 0; n < 40; ++n) {
    drueclear(kh_);
    DrpBlock* b = nullptr;
    plat::HeapManager::fail_after(n);
    const int rc = drpmparse(kh_, &b, "", "a & b | c d", keywords, 1, 0);
    plat::HeapManager::fail_never();
    if (rc == 0) break;
    EXPECT_FALSE(druefind(kh_, 108)) << n;
    EXPECT_TRUE(druefind(kh_, 10900)) << n;
    if (!druefind(kh_, kDrpInternal) && druecount(kh_) == 1) engine_failed = true;
  }
  EXPECT_TRUE(engine_failed);
}

TEST_F(GrammarRun, EnginesInternalFailureAnswers255) {
  prepare("a");
  static int calls;
  calls = 0;
  const bs::Operations ops = {
      drpltoken,   [](void* s, std::size_t n) -> void* { return ++calls > 1 ? nullptr : drpaalloc(s, n); },
      drparealloc, drpafree,
      nullptr,     drpeerror,
      drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 255);
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(kh_->errors->innermost_frame(), 0);
}

TEST_F(GrammarRun, OtherErrorsGoOnToTheNextOuterFrame) {
  prepare("a");
  const bs::Operations ops = {[](void* s, int) -> bs::Token* { drzgtraise(static_cast<DrpState*>(s)->kh, 50935); },
                              drpaalloc,
                              drparealloc,
                              drpafree,
                              nullptr,
                              drpeerror,
                              drplsubst};
  int reached = 0;
  const int rc = drueframe(kh_, [&] {
    drpgprun(&ps, &ops, 0, 0);
    reached = 1;
    return 0;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(errors(), "50935");
}

TEST_F(GrammarRun, FrameLeftUnbalancedIsReportedAs666) {
  prepare("a");
  const bs::Operations ops = {[](void* s, int request) -> bs::Token* {
                                auto* st = static_cast<DrpState*>(s);
                                if (request == bs::kNextToken && st->token_count == 0)
                                  st->kh->errors->push_frame();  // never popped
                                return drpltoken(s, request);
                              },
                              drpaalloc,
                              drparealloc,
                              drpafree,
                              nullptr,
                              drpeerror,
                              drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 0);
  EXPECT_EQ(errors(), "666");
  EXPECT_EQ(kh_->errors->innermost_frame(), 0);
}

// The syntax-error report (109) carries the offending token's terminal,
// its place in the terminal-name table, plus the symbol offset 110.
TEST_F(GrammarRun, SyntaxReportCarriesTheTerminalNumber) {
  const struct {
    const char* text;
    int terminal;
  } cases[] = {
      {"a &", 1},       // the end of the text: "end$"
      {"a )", 8},       // "CPAREN"
      {"a & | b", 31},  // "OR"
      {"( )", 8},
  };
  static std::vector<int> codes;
  static std::vector<std::int32_t> symbols;
  const bs::Operations ops = {drpltoken,
                              drpaalloc,
                              drparealloc,
                              drpafree,
                              nullptr,
                              [](void* s, int code, int unused, bs::Token* token, bs::Report* r) {
                                codes.push_back(code);
                                std::int32_t symbol = -1;
                                int kind = 0;
                                std::size_t len = 0;
                                if (bs::bsargc(r) == 1) bs::bsarg(r, 0, &symbol, sizeof symbol, &kind, &len);
                                symbols.push_back(symbol);
                                drpeerror(s, code, unused, token, r);
                              },
                              drplsubst};
  for (const auto& c : cases) {
    codes.clear();
    symbols.clear();
    drueclear(kh_);
    prepare(c.text);
    EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 1) << c.text;
    EXPECT_EQ(codes, std::vector<int>{109}) << c.text;
    EXPECT_EQ(symbols, std::vector<std::int32_t>{110 + c.terminal}) << c.text;
  }
}

TEST_F(GrammarRun, SyntaxErrorAnswers1) {
  prepare("a &");
  const bs::Operations ops = {drpltoken, drpaalloc, drparealloc, drpafree, nullptr, drpeerror, drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 1);
  EXPECT_EQ(errors(), "50901@1:4 50949");
}

}  // namespace
