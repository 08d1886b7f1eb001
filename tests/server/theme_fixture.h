// The fixture of the theme tests of the server program: a database with
// the user APP and the administrator ZYNSYS, and a small lexicon and
// catalogue made by the builder and named by VLM_VDO_DATA (inflation and
// rate under prices, economics and business; snow and hail under weather;
// bread and flour under food); a news table with a theme policy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "linguistic/tools/atdatb.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace servertest {

inline constexpr const char* kPassword = "app-Pw7-secret";
inline constexpr const char* kZynPassword = "zyn-Pw12";

// Builds the lexicon and catalogue image in memory: the function words get no features, the mass
// and count nouns get the listed feature values, and each term's parent is set as its entry's
// category, so inflation climbs through prices and economics to business.
inline std::vector<std::uint8_t> news_theme_image() {
  constexpr int kNoun = 0, kSingular = 13, kCount = 30, kMass = 31;
  AtdatBuilder b;
  for (const char* w : {"the", "and", "of",   "a",     "in",   "on",   "at",       "is",    "was",   "to",  "for",
                        "by",  "it",  "with", "needs", "rose", "fell", "followed", "fresh", "heavy", "high"})
    b.word(w, {}, "");
  for (const char* w : {"inflation", "snow", "hail", "bread", "flour", "weather"})
    b.word(w, {kNoun, kSingular, kMass}, "");
  for (const char* w : {"mountain", "bank", "rate", "loaf", "oven"}) b.word(w, {kNoun, kSingular, kCount}, "");
  // Adds term with parent as its category; the tops (business, weather, geography, food) are added
  // with an empty entry instead.
  auto under = [&](const char* term, const char* parent) {
    AtdatbEntry e;
    e.category = parent;
    b.term(term, e);
  };
  // Two themes under prices and two under weather keep their parent.
  under("inflation", "prices");
  under("rate", "prices");
  under("hail", "weather");
  under("prices", "economics");
  under("economics", "business");
  b.term("business", AtdatbEntry{});
  under("snow", "weather");
  under("mountain", "geography");
  b.term("weather", AtdatbEntry{});
  b.term("geography", AtdatbEntry{});
  under("bread", "food");
  under("flour", "food");
  b.term("food", AtdatbEntry{});
  return b.build();
}

class ThemeServerTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder and database, with accounts for app and for ZYNSYS as
  // an administrator; VLM_VDO_DATA then names the written image, and the two other lexicon
  // variables are cleared for the test's runs.
  void SetUp() override {
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}, {"ZYNSYS", kZynPassword, true}}, &detail), 0) << detail;
    const std::vector<std::uint8_t> bytes = news_theme_image();
    // The stream is a temporary, so the image is flushed and closed at the end of this statement,
    // before the variable points the programs at it.
    std::ofstream(tmp_.file("themes.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    data_.set(tmp_.file("themes.img"));
    lset_.unset();
    ldic_.unset();
  }

  std::string connect(const char* user = "APP", const char* pw = kPassword) const {
    return std::string(user) + "/" + pw + "@" + db_;
  }

  // A failing script records a test failure but does not stop the test, and its output is still
  // returned; an empty who runs it as APP.
  std::string sql(const std::string& script, const std::string& who = "") {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", who.empty() ? connect() : who}, script, &out, &err), 0) << script << out << err;
    return out;
  }

  // Runs drserver as APP in the temporary folder and returns its exit status; standard error is
  // kept only when err is given.
  int drserver(const std::vector<std::string>& args, std::string* out, std::string* err = nullptr) {
    std::vector<std::string> all{"-user", connect()};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, tmp_.path());
    const int status = p.wait();
    *out = p.out();
    if (err != nullptr) *err = p.err();
    return status;
  }

  // Row 4's body is empty; the policy reaches the theme lexer through preference THEMES and is not
  // indexed here, so a test indexes it itself, and a second call in one test fails on the existing
  // table.
  void news() {
    sql("create table news (id number primary key, body long);\n"
        "insert into news values (1, 'The bank rate rose and inflation followed.');\n"
        "insert into news values (2, 'Heavy snow and hail fell on the mountain.');\n"
        "insert into news values (3, 'Fresh bread needs flour and an oven.');\n"
        "insert into news values (4, '');\n"
        "begin dr_admin.create_preference('THEMES', 'THEME_LEXER'); end;\n/\n"
        "begin dr_admin.create_policy('NEWSP', 'NEWS.BODY', 'ID', lexer => 'THEMES'); end;\n/\ncommit;\n");
  }

  support::TempDir tmp_;
  std::string db_;
  support::ScopedEnv data_{"VLM_VDO_DATA"};
  support::ScopedEnv lset_{"VLM_VDO_LSET"};
  support::ScopedEnv ldic_{"VLM_VDO_LDIC"};
};

}  // namespace servertest
