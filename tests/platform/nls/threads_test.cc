// The runtime from several threads at once: every thread finds handles,
// walks, converts and compares texts with its own area, and each must get
// exactly the answers a single thread gets.  The first calls race to build
// the tables, so this also checks that building them once is safe.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls/lang.h"

namespace {

// One round of work; returns the number of wrong answers.
int one_round(int seed) {
  int wrong = 0;
  auto check = [&wrong](bool ok) { wrong += ok ? 0 : 1; };
  lang::Area area{};
  langinit(&area, 0, 0, 0);

  const char* names[] = {"JAPANESE_JAPAN.JA16SJIS", "JAPANESE_JAPAN.JA16EUC", ".UTF8",
                         "KOREAN_KOREA.EUC-KR",     "SIMPLIFIED CHINESE.GBK", "FRENCH"};
  const lang::Handle* h = langfind(names[seed % 6], &area);
  check(h != nullptr && area.status == 0);
  check(langfind("AMERICAN_NOWHERE.UTF8", &area) == nullptr && area.status == 19);

  const lang::Handle* sjis = langfind("JAPANESE_JAPAN.JA16SJIS");
  const std::string text =
      "\x83\x61"
      "ab\x93\xfa\x96\x7b"
      "c";
  char up[32];
  check(langcase2(sjis, up, sizeof up, text.c_str(), &area) == 9 && area.status == 0);
  check(std::string(up) ==
        "\x83\x61"
        "AB\x93\xfa\x96\x7b"
        "C");
  check(langcharcount(sjis, text.data(), text.size()) == 6);

  lang::Iter it;
  it.start(sjis, text.data(), text.size());
  int letters = 0;
  for (; !it.at_end(); it.next()) letters += it.is_letter() ? 1 : 0;
  check(letters == 6);

  const lang::Handle* utf8 = langfind(".UTF8");
  it.start(utf8, "\xe6\x97\xa5\xc3\xa9", 5);
  check(it.is_letter() && it.len() == 3);

  char out[16];
  int n = langconvert(out, sizeof out, langcsfind("JA16EUC"), "\x93\xfa", 2, langcsfind("JA16SJIS"), &area);
  check(n == 2 && std::string(out, 2) == "\xc6\xfc" && area.status == 0);

  check(langeq2(nullptr, "http", "HTTP"));
  check(langcmp(nullptr, "a\xe9", "az") > 0);
  check(langtoint(nullptr, "123", 10, &area) == 123 && area.status == 0);
  check(lang::is_letter(nullptr, 0xE9) && lang::to_upper(nullptr, 0xE9) == 0xC9);
  return wrong;
}

TEST(Threads, PureFunctionsGiveTheSameAnswersConcurrently) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int r = 0; r < kRounds; ++r) wrong += one_round(t + r);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
