// Differential test of the text query against SQLite's FTS5: on a corpus
// made here (differential_fixture.h), indexed by our engine with an empty
// stop list and by FTS5 with the ascii tokenizer, every query of a table of
// cases and of a seeded batch of random ones must select the same keys on
// both sides: single words, AND, OR, NOT, phrases and prefixes, alone and
// combined, case compared alike (our index holds words upper-cased, FTS5's
// lower-cased).
//
// Our side answers each query twice: through the policy's query operation
// (drepqry) with the to-table handler, whose result table then holds the
// keys, and the counting handler, whose count must equal their number; and
// through the parts the engine runs: the query-parser component set up
// with the policy's own lexer (query mode), stop list and engine, the
// evaluation tree over the policy's index table, and the hits' document
// ids turned into text keys through the key map table.
#include <cctype>

#include "differential_fixture.h"

namespace {

using difftest::Keys;

constexpr int kDocuments = 400;
constexpr std::uint32_t kCorpusSeed = 20261214;
constexpr std::uint32_t kQuerySeed = 7;
constexpr int kRandomQueries = 150;
constexpr const char* kPassword = "diff-Pw12";

class DifferentialTest : public ::testing::Test {
 protected:
  static inline std::unique_ptr<support::ScopedEnv> cost_;
  static inline std::unique_ptr<support::TempDir> dir_;
  static inline std::unique_ptr<support::ScopedKernelHandle> kernel_;
  static inline std::unique_ptr<difftest::Fts5> fts_;
  static inline std::map<int, std::string> docs_;
  static inline std::map<std::uint32_t, std::string> keys_;  // key map: document id -> text key
  static inline std::int32_t policy_ = 0;
  static inline std::string table_, sqr_;  // the policy's index and stored-query tables
  static inline std::string setup_error_;  // why the suite could not be set up

  static KernelHandle* kh() { return kernel_->get(); }

  static std::string stack() { return support::error_numbers_text(kh()); }

  static bool run(const std::string& sql) {
    if (support::exec(kh()->connection, sql) == 0) return true;
    setup_error_ = "statement failed: " + sql;
    return false;
  }

  // The corpus into DOCS through bound inserts.
  static bool load() {
    if (!run("create table docs (id number primary key, text long)") ||
        !run("create table res (textkey varchar2(256), score number, conid number, curid number)"))
      return false;
    support::Cursor cur(kh()->connection);
    vci::CursorArea& cda = *cur.get();
    std::int32_t id = 0;
    char text[4096];
    if (cur.code() != 0 || VPARSE(&cda, "insert into docs values (:i, :t)") != 0 ||
        VBNDRV(&cda, ":i", -1, &id, 4, vci::kExtInteger) != 0 ||
        VBNDRV(&cda, ":t", -1, text, sizeof text, vci::kExtString) != 0) {
      setup_error_ = "insert statement";
      return false;
    }
    for (const auto& [k, t] : docs_) {
      id = k;
      std::snprintf(text, sizeof text, "%s", t.c_str());
      if (VEXN(&cda, 1, 0) != 0) {
        setup_error_ = "insert of document " + std::to_string(k);
        return false;
      }
    }
    return vcicommit(kh()->connection) == 0;
  }

  // Policy DOCS_TEXT with an empty stop list, indexed as drserver index does.
  static bool index() {
    if (!run("begin dr_admin.create_preference('EMPTY_STOP', 'STOP_LIST'); end;") ||
        !run("begin dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID', stoplist => 'EMPTY_STOP'); end;"))
      return false;
    if (vcicommit(kh()->connection) != 0) return false;
    const std::string id =
        support::column(kh()->connection, "select pol_id from dr$policy where pol_name = 'DOCS_TEXT'");
    if (id.empty()) {
      setup_error_ = "no policy DOCS_TEXT";
      return false;
    }
    policy_ = std::stoi(id);
    if (drepbegx(kh(), 1, policy_, 1, 'C') != 0 || dreppopx(kh(), policy_, 1, 1, 1, 'C') != 0 ||
        drependx(kh(), policy_, 1, 'C') != 0) {
      setup_error_ = "indexing failed: " + stack();
      return false;
    }
    if (vcicommit(kh()->connection) != 0) return false;
    char base[32];
    std::snprintf(base, sizeof base, "APP.DR_%05d_", policy_);
    table_ = std::string(base) + "I1T1";
    sqr_ = std::string(base) + "SQR";
    const std::string ids =
        support::column(kh()->connection, std::string("select docid from ") + base + "KTB order by textkey");
    const std::string keys =
        support::column(kh()->connection, std::string("select textkey from ") + base + "KTB order by textkey");
    std::size_t a = 0, b = 0;
    while (a < ids.size() && b < keys.size()) {
      std::size_t ea = ids.find('|', a), eb = keys.find('|', b);
      if (ea == std::string::npos) ea = ids.size();
      if (eb == std::string::npos) eb = keys.size();
      keys_[static_cast<std::uint32_t>(std::stoul(ids.substr(a, ea - a)))] = keys.substr(b, eb - b);
      a = ea + 1;
      b = eb + 1;
    }
    if (keys_.size() != docs_.size()) {
      setup_error_ = "key map holds " + std::to_string(keys_.size()) + " documents";
      return false;
    }
    return true;
  }

  static void SetUpTestSuite() {
    cost_ = std::make_unique<support::ScopedEnv>("VLM_PWHASH_COST");
    cost_->set(support::kTestHashCost);
    dir_ = std::make_unique<support::TempDir>();
    if (drcregister() != 0) {
      setup_error_ = "component registration failed";
      return;
    }
    const std::string path = dir_->file("diff.db");
    std::string detail;
    if (vdb::admin_create_database(path, &detail) != 0 ||
        vdb::admin_add_user(path, "app", kPassword, std::strlen(kPassword), false, &detail) != 0) {
      setup_error_ = detail;
      return;
    }
    kernel_ = std::make_unique<support::ScopedKernelHandle>();
    // Started as a server session is (drserver): logon, registry, dictionary cache.
    const std::string connect = std::string("APP/") + kPassword + "@" + path;
    if (kernel_->create() != 0) {
      setup_error_ = "no kernel handle";
      return;
    }
    kh()->connect_text = connect.c_str();
    const int started = dracnstart(kh());
    kh()->connect_text = nullptr;
    if (started != 0) {
      setup_error_ = "server session start: " + stack();
      return;
    }
    std::snprintf(kh()->session_id, sizeof kh()->session_id, "%s", "1");
    docs_ = difftest::make_corpus(kDocuments, kCorpusSeed);
    if (!load() || !index()) return;
    fts_ = std::make_unique<difftest::Fts5>();
    setup_error_ = fts_->build(dir_->file("fts.db"), docs_);
  }

  static void TearDownTestSuite() {
    fts_.reset();
    if (kernel_ != nullptr && kernel_->get() != nullptr && kh()->connection != nullptr) dracnstop(kh());
    kernel_.reset();
    dir_.reset();
    cost_.reset();
  }

  void SetUp() override { ASSERT_EQ(setup_error_, "") << setup_error_; }

  // The policy's component of class `cls`, made by the policy operations.
  static void* component(std::uint32_t cls) {
    if (drepload(kh(), policy_) != 0) return nullptr;
    DrdPolicy* p = drdcpolicy(kh(), policy_);
    return p == nullptr ? nullptr : p->comp[cls - 1].object;
  }

  // Our keys for `query`; *error set when the query fails.
  static Keys ours(const std::string& query, std::string* error) {
    Keys out;
    drueclear(kh());
    auto* lexer = static_cast<DrlLexer*>(component(kDrdClassLexer));
    void* stoplist = component(kDrdClassStopList);
    void* engine = component(kDrdClassEngine);
    if (lexer == nullptr || lexer->ops.mode(lexer, kDrlModeQuery) != 0) {
      *error = "no lexer: " + stack();
      return out;
    }
    plat::Heap* heap = nullptr;
    if (drumheap(kh(), kh()->heaps, &heap, nullptr, DRUM_HERE) != 0) {
      *error = "heap: " + stack();
      return out;
    }
    // The policy's word list, open for queries, expands the words with a
    // wildcard (a prefix) as the policy's query operation has it do.
    if (drepload(kh(), policy_) != 0) {
      *error = "load: " + stack();
      drumheapfree(kh(), kh()->heaps, heap);
      return out;
    }
    void* wordlist = component(kDrdClassWordList);
    using WordListMode = int (*)(void* wl, std::int32_t arg, std::int32_t mode);
    if (wordlist == nullptr || drdslot<WordListMode>(wordlist, kDrdClassWordList, 0)(wordlist, 0, 0) != 0) {
      *error = "word list: " + stack();
      drumheapfree(kh(), kh()->heaps, heap);
      return out;
    }
    DrpzParser* parser = drpzcreate(kh(), kDrpzReady);
    DrebyIndex ix{table_.c_str(), "word_text",  "first_doc",  "word_info", vci::kExtUnsigned, 0,
                  sqr_.c_str(),   "query_name", "session_id", "first_doc", "query_result",    nullptr};
    DryTree* tree = nullptr;
    std::vector<std::uint32_t> ids;
    if (parser == nullptr ||
        drpzsetup(parser, kDrpzFlagsQuery, "APP", kh()->session_id, wordlist, nullptr, lexer, stoplist, engine, 0) !=
            0 ||
        drpzparse(parser, query.c_str()) != 0) {
      *error = "parse: " + stack();
    } else if (drymcreate(kh(), heap, parser, &tree, drebytnew, drebypnew, drebyenew, drebysnew, &ix, kDryModeIndex, 0,
                          nullptr) != 0) {
      *error = "tree: " + stack();
    } else if (drymhits(
                   tree, 0,
                   [](void* u, std::uint32_t doc, std::uint8_t) {
                     if (doc != 0) static_cast<std::vector<std::uint32_t>*>(u)->push_back(doc);
                     return 0;
                   },
                   &ids) != 0) {
      *error = "hits: " + stack();
    }
    if (tree != nullptr) drymfree(tree);
    if (parser != nullptr) drpzdestroy(parser);
    drumheapfree(kh(), kh()->heaps, heap);
    for (std::uint32_t id : ids) {
      auto it = keys_.find(id);
      if (it == keys_.end()) {
        *error = "hit " + std::to_string(id) + " is no document of the key map";
        continue;
      }
      if (!out.insert(it->second).second) *error = "document " + it->second + " hit twice";
    }
    return out;
  }

  // Our keys for `query` through the policy's query operation into the
  // result table RES (emptied first), each with a score of 1 to 100;
  // *error set when the query fails.
  static Keys table_keys(const std::string& query, std::string* error) {
    Keys out;
    drueclear(kh());
    if (drepqry(kh(), "APP", kh()->session_id, policy_, query.c_str(), const_cast<char*>("RES"), 0, 0, 0, kDrrKindTable,
                0, 0, 0, "NULL") != 0) {
      *error = "drepqry: " + stack();
      return out;
    }
    const std::string rows = support::column(kh()->connection, "select textkey || ' ' || score from res");
    std::size_t at = 0;
    while (at < rows.size()) {
      std::size_t end = rows.find('|', at);
      if (end == std::string::npos) end = rows.size();
      const std::string row = rows.substr(at, end - at);
      at = end + 1;
      const std::size_t blank = row.find(' ');
      const int score = std::atoi(row.substr(blank + 1).c_str());
      if (score < 1 || score > 100) *error = "row «" + row + "» has a score outside 1 to 100";
      if (!out.insert(row.substr(0, blank)).second) *error = "key " + row.substr(0, blank) + " twice in RES";
    }
    return out;
  }

  // The count handler's number of hits of `query`, or -1 with *error set.
  static long counted(const std::string& query, std::string* error) {
    drueclear(kh());
    auto reply = std::make_unique<DrmMessage>();
    for (DrmSlot& slot : reply->args) slot.indicator = -1;
    if (drepqry(kh(), "APP", kh()->session_id, policy_, query.c_str(), reply.get(), 0, 0, 0, kDrrKindCount, 0, 0, 0,
                "NULL") != 0) {
      *error = "count: " + stack();
      return -1;
    }
    const DrmSlot& s = reply->args[2];
    if (s.indicator == -1) return 0;
    return std::strtol(std::string(s.data, std::min<std::size_t>(s.length, kDrmSlotSize)).c_str(), nullptr, 10);
  }

  // Runs one case: our query against FTS5's match expression.  Answers
  // true once both sides are compared.
  static bool compare(const std::string& query, const std::string& match, bool expect_hits = false) {
    std::string error, table_error, count_error, fts_error;
    const Keys mine = ours(query, &error);
    const Keys theirs = fts_->keys(match, &fts_error);
    EXPECT_EQ(error, "") << query;
    EXPECT_EQ(fts_error, "") << match;
    EXPECT_EQ(mine, theirs) << "tree: query «" << query << "» against «" << match
                            << "»: " << difftest::difference(mine, theirs);
    const Keys table = table_keys(query, &table_error);
    EXPECT_EQ(table_error, "") << query;
    EXPECT_EQ(table, theirs) << "drepqry: query «" << query << "» against «" << match
                             << "»: " << difftest::difference(table, theirs);
    EXPECT_EQ(counted(query, &count_error), static_cast<long>(theirs.size())) << "count of «" << query << "»";
    EXPECT_EQ(count_error, "") << query;
    if (expect_hits) {
      EXPECT_FALSE(theirs.empty()) << "the case selects nothing: " << match;
    }
    return true;
  }
};

struct Case {
  const char* ours;  // our query
  const char* fts;   // the FTS5 match expression
  bool hits;         // the corpus must give hits (so the case tests something)
};

const Case kCases[] = {
    // single words: common, rare, absent; case-blind both ways
    {"water", "water", true},
    {"kestrel", "kestrel", true},
    {"juniper", "juniper", true},
    {"unicorn", "unicorn", false},
    {"WaTeR", "WATER", true},
    {"{water}", "water", true},
    // AND, in symbols and keywords
    {"water & fire", "water AND fire", true},
    {"water and fire and salt", "water AND fire AND salt", true},
    {"stone AND river & night", "stone AND river AND night", true},
    {"water & unicorn", "water AND unicorn", false},
    // OR
    {"water | fire", "water OR fire", true},
    {"kestrel or juniper or zephyr", "kestrel OR juniper OR zephyr", true},
    {"unicorn | yonder", "unicorn OR yonder", true},
    // NOT (our "~" and "not" are AND NOT)
    {"water ~ fire", "water NOT fire", true},
    {"water not fire", "water NOT fire", true},
    {"water ~ unicorn", "water NOT unicorn", true},
    {"light ~ light", "light NOT light", false},
    // phrases: words in sequence
    {"water fire", "\"water fire\"", true},
    {"fire water", "\"fire water\"", true},
    {"water fire light", "\"water fire light\"", true},
    {"water water", "\"water water\"", true},
    {"light stone river", "\"light stone river\"", false},
    // operators that select as AND or OR do: NEAR (any window; the
    // documents hold at most 40 words), ACCUM and EQUIV
    {"water ; fire", "NEAR(water fire, 1000)", true},
    {"water near fire near salt", "NEAR(water fire salt, 1000)", true},
    {"water , fire", "water OR fire", true},
    {"water accum kestrel", "water OR kestrel", true},
    {"water = fire", "water OR fire", true},
    // combinations and precedence
    {"(water | fire) & salt", "(water OR fire) AND salt", true},
    {"water | fire & salt", "water OR (fire AND salt)", true},
    {"water & (stone ~ river)", "water AND (stone NOT river)", true},
    {"(water & fire) ~ (salt | light)", "(water AND fire) NOT (salt OR light)", true},
    {"water fire & stone", "\"water fire\" AND stone", true},
};

// Prefixes: our "%" at the end of a word, FTS5's "*".
const Case kPrefixCases[] = {
    {"wat%", "wat*", true},
    {"wind%", "wind*", true},
    {"shel%", "shel*", true},
    {"mar%", "mar*", true},
    {"WIN%", "win*", true},
    {"zz%", "zz*", false},
    {"water%", "water*", true},
    {"wat% & fire", "wat* AND fire", true},
    {"wat% ~ water", "wat* NOT water", true},
    {"sh% | gold", "sh* OR gold", true},
    {"(wat% | fire) & sh%", "(wat* OR fire) AND sh*", true},
};

// Every case of the table selects the same keys on both sides.
TEST_F(DifferentialTest, TableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ours);
    EXPECT_TRUE(compare(c.ours, c.fts, c.hits)) << stack();
  }
}

// Every prefix case selects the same keys on both sides, and so does a
// seeded batch of prefixes of 2 to 5 letters of the list's words.
TEST_F(DifferentialTest, Prefixes) {
  for (const Case& c : kPrefixCases) {
    SCOPED_TRACE(c.ours);
    EXPECT_TRUE(compare(c.ours, c.fts, c.hits)) << stack();
  }
  std::mt19937 rng(kQuerySeed);
  std::uniform_int_distribution<int> plen(2, 5);
  for (int i = 0; i < 40; ++i) {
    const std::string p = difftest::pick_word(rng).substr(0, static_cast<std::size_t>(plen(rng)));
    SCOPED_TRACE(p);
    EXPECT_TRUE(compare(p + "%", p + "*"));
  }
}

// Query forms of the random batch: ours and FTS5's, with 1, 2 and 3
// standing for words.
const Case kForms[] = {
    {"1", "1", false},
    {"1 & 2", "1 AND 2", false},
    {"1 and 2 and 3", "1 AND 2 AND 3", false},
    {"1 | 2 | 3", "1 OR 2 OR 3", false},
    {"1 ~ 2", "1 NOT 2", false},
    {"1 2", "\"1 2\"", false},
    {"(1 | 2) ~ 3", "(1 OR 2) NOT 3", false},
    {"1 & (2 | 3)", "1 AND (2 OR 3)", false},
};

// `form` with 1, 2 and 3 replaced by the words.
std::string fill(const char* form, const std::string (&w)[3]) {
  std::string out;
  for (const char* c = form; *c != '\0'; ++c) out += *c >= '1' && *c <= '3' ? w[*c - '1'] : std::string(1, *c);
  return out;
}

// A seeded batch of random queries of each form over the word list.
TEST_F(DifferentialTest, RandomQueries) {
  std::mt19937 rng(kQuerySeed);
  std::uniform_int_distribution<std::size_t> form(0, std::size(kForms) - 1);
  for (int i = 0; i < kRandomQueries; ++i) {
    const std::string w[3] = {difftest::pick_word(rng), difftest::pick_word(rng), difftest::pick_word(rng)};
    const Case& f = kForms[form(rng)];
    const std::string q = fill(f.ours, w);
    SCOPED_TRACE(q);
    EXPECT_TRUE(compare(q, fill(f.fts, w))) << stack();
  }
}

// Each document's own first three words, as a phrase, find at least that
// document on both sides: phrases that surely occur.
TEST_F(DifferentialTest, PhrasesOfTheDocuments) {
  for (int id = 1; id <= kDocuments; id += 13) {
    std::string q;
    int n = 0;
    std::string word;
    for (char ch : docs_[id] + " ") {
      if (std::isalpha(static_cast<unsigned char>(ch))) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      } else if (!word.empty()) {
        q += (n++ > 0 ? " " : "") + word;
        word.clear();
        if (n == 3) break;
      }
    }
    SCOPED_TRACE(q);
    EXPECT_TRUE(compare(q, "\"" + q + "\"", true)) << stack();
  }
}

// MAX_DOC n keeps n of the hits, every one a hit of the query without it,
// through the to-table handler and in the count handler's number.
TEST_F(DifferentialTest, MaxDoc) {
  const struct {
    const char* ours;
    const char* fts;
    std::size_t most;
  } cases[] = {
      {"water : 5", "water", 5}, {"water | fire : 20", "water OR fire", 20}, {"kestrel : 500", "kestrel", 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    std::string error, fts_error, count_error;
    const Keys all = fts_->keys(c.fts, &fts_error);
    const Keys kept = table_keys(c.ours, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(kept.size(), std::min(c.most, all.size()));
    for (const std::string& k : kept) EXPECT_EQ(all.count(k), 1u) << k;
    EXPECT_EQ(counted(c.ours, &count_error), static_cast<long>(std::min(c.most, all.size())));
    EXPECT_EQ(count_error, "");
  }
}

}  // namespace
