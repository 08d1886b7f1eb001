// Themes of real texts through the real programs, over the linguistic data
// image the build makes: a database made by `vlm create` (AT$LN_sense
// filled from the image), the texts of data/themes loaded by rirozav, a
// THEME_LEXER policy indexed by `drserver index`, theme queries by broad
// subject, and `drserver analyze` writing every document's themes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/catalogue/admin.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw7-secret";
constexpr const char* kZynPassword = "zyn-Pw12";

std::string corpus_dir() { return std::string(DOVRANE_SOURCE_DIR) + "/tests/server/data/themes"; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> got;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) got.push_back(line);
  return got;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether `text` holds `words` as a word or at the start of one ("law"
// in "law", "laws", not in "lawyer"'s middle), in any case.
bool names(const std::string& text, const std::string& words) {
  const std::string t = lower(text), w = lower(words);
  for (std::size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
    const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(t[at - 1]));
    const std::size_t end = at + w.size();
    const bool ends =
        end == t.size() || !std::isalpha(static_cast<unsigned char>(t[end])) || t.compare(end, 1, "s") == 0;
    if (starts && ends) return true;
  }
  return false;
}

// One corpus of texts, indexed once for the whole program.
class ThemeCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new support::TempDir;
    data_ = new support::ScopedEnv("VLM_VDO_DATA");
    lset_ = new support::ScopedEnv("VLM_VDO_LSET");
    ldic_ = new support::ScopedEnv("VLM_VDO_LDIC");
    zyn_ = new support::ScopedEnv("ZYN73");
    // The image the build makes: no variable names another.
    data_->unset();
    lset_->unset();
    ldic_->unset();
    zyn_->unset();
    db_ = tmp_->file("corpus.db");
    std::string out, err, detail;
    ASSERT_EQ(support::run_vlm({"create", db_}, "", &out, &err), 0) << err;
    ASSERT_EQ(vdb::admin_add_user(db_, "app", kPassword, std::strlen(kPassword), false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "ZYNSYS", kZynPassword, std::strlen(kZynPassword), true, &detail), 0) << detail;
    // The texts in name order, keys from 1.
    for (const char* part : {"news", "deb", "lic"}) {
      std::vector<std::string> files;
      for (const auto& e : std::filesystem::directory_iterator(corpus_dir() + "/" + part))
        if (e.path().extension() == ".txt") files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      for (const std::string& f : files) {
        docs_->push_back(f);
        names_->push_back(std::string(part) + "/" + std::filesystem::path(f).stem().string());
      }
    }
    std::string load;
    for (std::size_t i = 0; i < docs_->size(); ++i)
      load += "<TEXTSTART: ID=" + std::to_string(i + 1) + ", NAME='" + (*names_)[i] + "'>\n" + (*docs_)[i] +
              "\n<TEXTEND>\n";
    std::ofstream(tmp_->file("docs.load")) << load;
    sql("create table docs (id number primary key, name varchar2(80), text long);\n"
        "create table thm (cid number, pk varchar2(257), theme varchar2(2000), weight number);\n"
        "create table fulls (cid number, pk varchar2(257), theme varchar2(2000), weight number);\n");
    support::ProgramRun r = support::run_program(
        support::built_argv("rirozav",
                            {"-user", connect(), "-name", "DOCS", "-file", tmp_->file("docs.load"), "-separate"}),
        {}, tmp_->path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    sql("begin dr_admin.create_preference('THEMES', 'THEME_LEXER'); end;\n/\n"
        "begin dr_admin.create_policy('CORPUS', 'DOCS.TEXT', 'ID', lexer => 'THEMES'); end;\n/\ncommit;\n");
    ASSERT_EQ(drserver({"index", "CORPUS"}, &out, &err), 0) << err;
    ASSERT_NE(err.find("End of document indexing. " + std::to_string(docs_->size()) + " documents indexed."),
              std::string::npos)
        << err;
  }
  static void TearDownTestSuite() {
    delete zyn_;
    delete ldic_;
    delete lset_;
    delete data_;
    delete tmp_;
    docs_->clear();
    names_->clear();
  }

  static std::string connect(const char* user = "APP", const char* pw = kPassword) {
    return std::string(user) + "/" + pw + "@" + db_;
  }
  static std::string sql(const std::string& script, const std::string& who = "") {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", who.empty() ? connect() : who}, script, &out, &err), 0) << script << err;
    return out;
  }
  static int drserver(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::vector<std::string> all{"-user", connect()};
    all.insert(all.end(), args.begin(), args.end());
    support::ProgramRun r = support::run_program(support::built_argv("drserver", all), {}, tmp_->path());
    *out = r.out;
    *err = r.err;
    return r.status;
  }
  // The keys of a theme query's hits, best first.
  static std::vector<std::string> hits(const std::string& query) {
    std::string out, err;
    EXPECT_EQ(drserver({"query", "CORPUS", query}, &out, &err), 0) << query << err;
    std::vector<std::string> keys;
    for (const std::string& l : lines(out)) keys.push_back(l.substr(0, l.find('|')));
    return keys;
  }
  static std::string key_of(const std::string& name) {
    const auto at = std::find(names_->begin(), names_->end(), name);
    return at == names_->end() ? "" : std::to_string(at - names_->begin() + 1);
  }

  static support::TempDir* tmp_;
  static support::ScopedEnv *data_, *lset_, *ldic_, *zyn_;
  static std::string db_;
  static std::vector<std::string>* docs_;   // file of each text, by key - 1
  static std::vector<std::string>* names_;  // its name ("news/prices")
};

support::TempDir* ThemeCorpus::tmp_ = nullptr;
support::ScopedEnv* ThemeCorpus::data_ = nullptr;
support::ScopedEnv* ThemeCorpus::lset_ = nullptr;
support::ScopedEnv* ThemeCorpus::ldic_ = nullptr;
support::ScopedEnv* ThemeCorpus::zyn_ = nullptr;
std::string ThemeCorpus::db_;
std::vector<std::string>* ThemeCorpus::docs_ = new std::vector<std::string>;
std::vector<std::string>* ThemeCorpus::names_ = new std::vector<std::string>;

// A theme query of a broad subject finds first the text about it, which
// never names it: its themes' catalogue paths pass through the subject.
TEST_F(ThemeCorpus, BroadSubjectsFindTheirTextsFirst) {
  const struct {
    const char* subject;
    const char* text;
  } cases[] = {
      {"health care", "news/hospital"},       {"medicine", "news/hospital"},   {"construction", "news/building"},
      {"economics", "news/prices"},           {"music", "news/concert"},       {"sport", "news/football"},
      {"politics", "news/election"},          {"law", "news/trial"},           {"military", "news/troops"},
      {"religion", "news/cathedral"},         {"education", "news/school"},    {"weather", "news/storm"},
      {"transport", "news/railway"},          {"astronomy", "news/telescope"}, {"cooking", "news/kitchen"},
      {"agriculture", "news/harvest"},        {"finance", "news/prices"},      {"food", "news/kitchen"},
      {"natural sciences", "news/telescope"},
  };
  for (const auto& c : cases) {
    const std::string key = key_of(c.text);
    ASSERT_FALSE(key.empty()) << c.text;
    EXPECT_FALSE(names(read_text((*docs_)[std::stoul(key) - 1]), c.subject)) << c.text << " names " << c.subject;
    const std::vector<std::string> found = hits(c.subject);
    ASSERT_FALSE(found.empty()) << c.subject;
    EXPECT_EQ(found[0], key) << c.subject << ": first of " << ::testing::PrintToString(found);
  }
}

// A mass noun's theme is written in the singular: the plain theme query
// and the one without expansion ('^', the text itself) both find it.
TEST_F(ThemeCorpus, BothQueryFormsFindASingularTheme) {
  const std::string prices = key_of("news/prices");
  for (const char* q : {"inflation", "^inflation"}) {
    const std::vector<std::string> found = hits(q);
    EXPECT_NE(std::find(found.begin(), found.end(), prices), found.end())
        << q << " " << ::testing::PrintToString(found);
  }
}

// The database vlm create made holds the image's concept senses.
TEST_F(ThemeCorpus, ConceptSensesInTheNewDatabase) {
  const std::vector<std::string> rows =
      lines(sql("select concept_sense, concept_weight from AT$LN_sense where lexicon_word = 'bank' order by "
                "concept_weight desc;\n",
                connect("ZYNSYS", kZynPassword)));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "slope|25");
}

// analyze writes every text's themes: at least half the rows keep a
// catalogue path, and no theme is a plural the word list does not know
// of a noun WordNet has (a count noun without such a plural is singular).
TEST_F(ThemeCorpus, ThemesOfEveryText) {
  std::string out, err;
  for (std::size_t k = 1; k <= docs_->size(); ++k)
    ASSERT_EQ(drserver({"analyze", "CORPUS", std::to_string(k), "-t THM -T FULLS"}, &out, &err), 0) << k << err;
  const std::vector<std::string> full = lines(sql("select theme from fulls;\n"));
  const std::vector<std::string> themes = lines(sql("select theme from thm;\n"));
  ASSERT_GT(full.size(), 3 * docs_->size());
  EXPECT_EQ(themes.size(), full.size());
  std::size_t with_path = 0;
  for (const std::string& f : full)
    if (std::count(f.begin(), f.end(), ':') >= 3) ++with_path;  // ":a:b:" and longer
  EXPECT_GE(2 * with_path, full.size()) << with_path << " of " << full.size();
  std::printf("theme rows with a catalogue path: %zu of %zu (%.1f%%)\n", with_path, full.size(),
              100.0 * static_cast<double>(with_path) / static_cast<double>(full.size()));

  std::set<std::string> words, nouns;
  {
    std::ifstream in(DOVRANE_WORD_LIST);
    for (std::string w; std::getline(in, w);) words.insert(w);
    std::ifstream index(std::string(DOVRANE_WORDNET_DIR) + "/index.noun");
    for (std::string l; std::getline(index, l);)
      if (!l.empty() && l[0] != ' ') nouns.insert(l.substr(0, l.find(' ')));
  }
  for (const std::string& t : themes) {
    std::string last = t.substr(t.find_last_of(' ') == std::string::npos ? 0 : t.find_last_of(' ') + 1);
    if (last.size() < 3 || last.back() != 's' || words.count(last) != 0 || nouns.count(lower(last)) != 0) continue;
    const std::string base = lower(last.substr(0, last.size() - 1));
    const bool es = last.size() > 3 && last.compare(last.size() - 2, 2, "es") == 0;
    const bool ies = last.size() > 4 && last.compare(last.size() - 3, 3, "ies") == 0;
    const bool of_a_noun = nouns.count(base) != 0 || (es && nouns.count(base.substr(0, base.size() - 1)) != 0) ||
                           (ies && nouns.count(base.substr(0, base.size() - 2) + "y") != 0);
    EXPECT_FALSE(of_a_noun) << "an unattested plural: " << t;
  }

  // Nor a plural made of a word the image lacks: a theme ending in 's'
  // that neither the word list nor WordNet knows, whose singular the
  // texts use and whose plural they never do ("copylefts").
  std::set<std::string> used;
  for (const std::string& file : *docs_) {
    std::ifstream in(file);
    std::string word;
    for (char c; in.get(c);) {
      if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!word.empty()) {
        used.insert(word);
        word.clear();
      }
    }
    if (!word.empty()) used.insert(word);
  }
  for (const std::string& t : themes) {
    const std::string last = lower(t.substr(t.find_last_of(' ') == std::string::npos ? 0 : t.find_last_of(' ') + 1));
    if (last.size() < 3 || last.back() != 's' || words.count(last) != 0 || nouns.count(last) != 0) continue;
    EXPECT_FALSE(used.count(last.substr(0, last.size() - 1)) != 0 && used.count(last) == 0)
        << "a plural of a word the image lacks: " << t;
  }
}

}  // namespace
