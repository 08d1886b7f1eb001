// The Korean lexer end to end through the real programs: the dictionaries
// the build made from hunspell-ko, the Korean FAQ of debian-faq-ko in
// EUC-KR (a row per paragraph, inserted with vlm sql), a policy with the
// Korean lexer indexed by `drserver index` under KOREAN_KOREA.EUC-KR, and
// `drserver query` for nouns: every paragraph where the noun stands before
// a particle is found, and no paragraph without the noun.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ko_support.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using kotest::euc;

constexpr const char* kFaq = "/usr/share/doc/debian/FAQ/debian-faq.ko.txt.gz";

// The FAQ's paragraphs (blank-line separated, white space folded), in
// EUC-KR; paragraphs with characters outside EUC-KR keep the rest.
std::vector<std::string> paragraphs() {
  const support::ProgramRun r = support::run_program({"/bin/gzip", "-dc", kFaq});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::string text = r.out, para;
  std::istringstream in(text);
  std::string line;
  auto flush = [&] {
    if (para.empty()) return;
    std::string e;
    // Character by character, so one without an EUC-KR form drops alone.
    for (std::size_t i = 0; i < para.size();) {
      const auto b = static_cast<unsigned char>(para[i]);
      const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      e += euc(para.substr(i, n));
      i += n;
    }
    if (!e.empty()) out.push_back(e);
    para.clear();
  };
  while (std::getline(in, line)) {
    std::string folded = std::regex_replace(line, std::regex("[ \t\r]+"), " ");
    if (folded.find_first_not_of(' ') == std::string::npos) {
      flush();
      continue;
    }
    para += (para.empty() ? "" : " ") + folded;
  }
  flush();
  return out;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

TEST(KoreanDrserver, ANounIsFoundWhereItStandsBeforeAParticle) {
  support::TempDir tmp;
  support::ScopedEnv nls("NLS_LANG"), home("VELMOR_HOME");
  nls.set("KOREAN_KOREA.EUC-KR");
  home.set(DOVRANE_TEST_KOREAN_HOME);
  const std::string db = tmp.file("ko.db"), user = "KO/ko-Pw1@" + db;
  std::string out, err;
  ASSERT_EQ(support::run_vlm({"create", db}, "", &out, &err), 0) << out << err;
  ASSERT_EQ(support::run_vlm({"adduser", db, "KO"}, "ko-Pw1\n", &out, &err), 0) << out << err;
  const std::vector<std::string> docs = paragraphs();
  ASSERT_GT(docs.size(), 100u);
  std::string script = "create table docs (id number primary key, text long);\n";
  for (std::size_t i = 0; i < docs.size(); ++i)
    script += "insert into docs values (" + std::to_string(i + 1) + ", " + quote(docs[i]) + ");\n";
  script +=
      "commit;\nbegin\n  dr_admin.create_preference('KLEX', 'KOREAN_LEXER');\n"
      "  dr_admin.create_policy('KDOCS', 'DOCS.TEXT', 'ID', lexer => 'KLEX');\nend;\n/\ncommit;\n";
  ASSERT_EQ(support::run_vlm({"sql", user}, script, &out, &err), 0) << out << err;
  const support::ProgramRun index = support::run_built_program("drserver", {"-user", user, "index", "KDOCS"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  EXPECT_NE((index.out + index.err).find(std::to_string(docs.size()) + " documents indexed"), std::string::npos)
      << index.out << index.err;

  const std::vector<std::string> particles = {"를", "는", "가", "의", "에", "와", "도"};
  for (const std::string& noun : {std::string("패키지"), std::string("데비안"), std::string("시스템")}) {
    SCOPED_TRACE(noun);
    const std::string n = euc(noun);
    std::set<std::string> before_particle, holding;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      const std::string& d = docs[i];
      if (d.find(n) != std::string::npos) holding.insert(std::to_string(i + 1));
      for (const std::string& p : particles)
        if (d.find(" " + n + euc(p) + " ") != std::string::npos || d.rfind(n + euc(p) + " ", 0) == 0)
          before_particle.insert(std::to_string(i + 1));
    }
    ASSERT_FALSE(before_particle.empty());
    const support::ProgramRun q = support::run_built_program("drserver", {"-user", user, "query", "KDOCS", n});
    ASSERT_EQ(q.status, 0) << q.err;
    std::set<std::string> found;
    std::istringstream lines(q.out);
    std::string l;
    while (std::getline(lines, l))
      if (auto bar = l.find('|'); bar != std::string::npos) found.insert(l.substr(0, bar));
    for (const std::string& k : before_particle) EXPECT_TRUE(found.count(k)) << "paragraph " << k;
    for (const std::string& k : found) EXPECT_TRUE(holding.count(k)) << "paragraph " << k;
  }
}

}  // namespace
