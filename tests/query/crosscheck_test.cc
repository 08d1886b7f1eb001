// Hits of generated queries checked against a plain scan of the documents:
// forty short documents over a small vocabulary (stop words included, ids
// above 2^31) go through the real lexer into the index, and for each query
// the expected hits are computed from the documents' words alone.
//
//   phrases   words, stop words and equivalences side by side: a document
//             is a hit where the words stand exactly so, scoring ten per
//             start (at most 100);
//   NEAR      of words, equivalences and phrases: a hit wherever every
//             operand occurs (the window scores are the tables' business);
//   operators AND, OR, ACCUM, NOT, MINUS, WEIGHT and THRESHOLD nested three
//             deep over words scoring min(10 x count, 100);
//   any query nested queries of every operator, brackets, stop words, lexed
//             phrases, empty words and stored queries, parsed for hits and
//             for one document: each runs, or fails with its reason on the
//             error stack, and every document lookup is released.
//
// The generator is seeded, so a failure names a query that can be rerun.
#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "pipeline_fixture.h"

namespace pipelinetest {
namespace {

using Counts = std::map<std::string, int>;  // word (upper case) -> occurrences
using Words = std::vector<std::string>;     // a document's words, upper case
using Scorer = std::function<int(const Counts&)>;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class CrossCheckTest : public PipelineTest {
 protected:
  std::mt19937 rng{20261214};
  std::vector<Doc> docs;
  std::vector<Words> words;
  std::vector<Counts> counts;

  // `n` documents of 1 to `longest` words drawn from `vocab`.
  void make_docs(const std::vector<std::string>& vocab, int longest) {
    for (std::uint32_t i = 1; i <= 40; ++i) {
      const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(longest));
      Doc d{2147483000u + 50000000u * i, ""};
      Words w;
      Counts c;
      for (int k = 0; k < n; ++k) {
        const std::string& v = vocab[rng() % vocab.size()];
        d.text += (k ? " " : "") + v;
        w.push_back(upper(v));
        ++c[upper(v)];
      }
      docs.push_back(d);
      words.push_back(w);
      counts.push_back(c);
    }
    index(docs, 3);
  }

  const std::string& pick(const std::vector<std::string>& from) { return from[rng() % from.size()]; }

  // Documents where `seq` (each place a set of words) stands, with the
  // number of its starts.
  std::vector<int> starts(const std::vector<std::set<std::string>>& seq) {
    std::vector<int> out;
    for (const Words& w : words) {
      int n = 0;
      for (std::size_t s = 0; s + seq.size() <= w.size(); ++s) {
        bool ok = true;
        for (std::size_t i = 0; i < seq.size() && ok; ++i) ok = seq[i].count(w[s + i]) > 0;
        n += ok ? 1 : 0;
      }
      out.push_back(n);
    }
    return out;
  }

  // "doc:score ..." of the documents with a positive score.
  std::string expected(const std::vector<int>& scores) {
    std::string out;
    for (std::size_t d = 0; d < docs.size(); ++d)
      if (scores[d] > 0) out += (out.empty() ? "" : " ") + std::to_string(docs[d].id) + ":" + std::to_string(scores[d]);
    return out;
  }
};

TEST_F(CrossCheckTest, PhrasesWithStopWordsAndSets) {
  make_docs({"a", "b", "c", "the", "of"}, 9);
  const std::vector<std::string> vocab{"a", "b", "c", "the", "of"};
  for (int q = 0; q < 150; ++q) {
    const int k = 2 + static_cast<int>(rng() % 3);
    std::vector<std::set<std::string>> seq;
    std::string text;
    bool ordinary = false;  // a phrase of stop words only is refused, not run
    for (int i = 0; i < k; ++i) {
      std::string part = pick(vocab);
      std::set<std::string> alt{upper(part)};
      if (rng() % 4 == 0) {
        const std::string& other = pick(vocab);
        part = "(" + part + " = " + other + ")";
        alt.insert(upper(other));
      }
      ordinary = ordinary || !(alt.count("THE") || alt.count("OF"));
      seq.push_back(alt);
      text += (i ? " " : "") + part;
    }
    if (!ordinary) continue;
    std::vector<int> scores = starts(seq);
    for (int& s : scores) s = std::min(10 * s, 100);
    EXPECT_EQ(hits(text), expected(scores)) << text;
  }
}

TEST_F(CrossCheckTest, NearOfWordsSetsAndPhrases) {
  make_docs({"a", "b", "c", "the", "of"}, 9);
  const std::vector<std::string> vocab{"a", "b", "c"};
  for (int q = 0; q < 120; ++q) {
    const int k = 2 + static_cast<int>(rng() % 2);
    std::string text;
    std::vector<int> all(docs.size(), 1);
    for (int i = 0; i < k; ++i) {
      const std::string x = pick(vocab), y = pick(vocab);
      std::vector<int> found;
      switch (rng() % 3) {
        case 0:
          text += (i ? " ; " : "") + x;
          found = starts({{upper(x)}});
          break;
        case 1:
          text += (i ? " ; (" : "(") + x + " = " + y + ")";
          found = starts({{upper(x), upper(y)}});
          break;
        default:
          text += (i ? " ; (" : "(") + x + " " + y + ")";
          found = starts({{upper(x)}, {upper(y)}});
          break;
      }
      for (std::size_t d = 0; d < docs.size(); ++d) all[d] = all[d] && found[d] > 0;
    }
    // Only the documents are compared: drop the scores.
    std::string got = hits(text), ids;
    if (got.rfind("ERR", 0) == 0) {
      ADD_FAILURE() << text << ": " << got;
      continue;
    }
    std::istringstream in(got);
    for (std::string hit; in >> hit;) ids += (ids.empty() ? "" : " ") + hit.substr(0, hit.find(':'));
    std::string want;
    for (std::size_t d = 0; d < docs.size(); ++d)
      if (all[d]) want += (want.empty() ? "" : " ") + std::to_string(docs[d].id);
    EXPECT_EQ(ids, want) << text;
  }
}

TEST_F(CrossCheckTest, NestedOperators) {
  make_docs({"a", "b", "c", "d", "the"}, 14);
  const std::vector<std::string> vocab{"a", "b", "c", "d"};
  // A query of at most `depth` levels: its text, its scorer and its operator.
  struct Query {
    std::string text;
    Scorer score;
    char op;
  };
  std::function<Query(int)> make = [&](int depth) -> Query {
    if (depth == 0 || rng() % 3 == 0) {
      const std::string w = upper(pick(vocab));
      return {w,
              [w](const Counts& c) {
                auto it = c.find(w);
                return it == c.end() ? 0 : std::min(10 * it->second, 100);
              },
              'w'};
    }
    const int kind = static_cast<int>(rng() % 7);
    if (kind >= 5) {
      Query a = make(depth - 1);
      // WEIGHT over WEIGHT and THRESHOLD over THRESHOLD are merged by the
      // normalisation; the plain scan does not model that.
      if (a.op == '*' || a.op == '>') return a;
      if (kind == 5) {
        const int tenths = 1 + static_cast<int>(rng() % 30);
        const std::string factor = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        const int value = tenths * 100;  // the weight x 1000
        return {"(" + a.text + " * " + factor + ")",
                [a, value](const Counts& c) {
                  const int s = a.score(c);
                  return s <= 0 ? 0 : std::clamp(s * value / 1000, 1, 100);
                },
                '*'};
      }
      const int t = 1 + static_cast<int>(rng() % 60);
      return {"(" + a.text + " > " + std::to_string(t) + ")",
              [a, t](const Counts& c) {
                const int s = a.score(c);
                return s > t ? s : 0;
              },
              '>'};
    }
    const Query a = make(depth - 1), b = make(depth - 1);
    const char op = "&|,~-"[kind];
    Scorer f;
    switch (op) {
      case '&':
        f = [a, b](const Counts& c) {
          const int x = a.score(c), y = b.score(c);
          return x && y ? std::min(x, y) : 0;
        };
        break;
      case '|': f = [a, b](const Counts& c) { return std::max(a.score(c), b.score(c)); }; break;
      case ',': f = [a, b](const Counts& c) { return std::min(a.score(c) + b.score(c), 100); }; break;
      case '~': f = [a, b](const Counts& c) { return b.score(c) ? 0 : a.score(c); }; break;
      default: f = [a, b](const Counts& c) { return std::max(a.score(c) ? a.score(c) - b.score(c) : 0, 0); }; break;
    }
    return {"(" + a.text + " " + op + " " + b.text + ")", f, op};
  };
  for (int q = 0; q < 150; ++q) {
    const Query query = make(3);
    std::vector<int> scores;
    for (const Counts& c : counts) scores.push_back(query.score(c));
    EXPECT_EQ(hits(query.text), expected(scores)) << query.text;
  }
}

TEST_F(CrossCheckTest, AnyQueryRunsOrFailsWithAReason) {
  make_docs({"cat", "dog", "the", "of", "bird", "x"}, 10);
  engine.texts = {{"p", "cat | dog the"}, {"q", "SQE(p) & bird : 4"}};
  const std::vector<std::string> operands{"cat",      "dog",   "the", "of",     "bird",   "x",  "{e-mail}",
                                          "{the-of}", "{...}", ".",   "SQE(p)", "SQE(q)", "3.5"};
  const std::vector<std::string> operators{"&", "|", ",", "~", "-", ";", "="};
  std::function<std::string(int)> make = [&](int depth) -> std::string {
    if (depth == 0 || rng() % 3 == 0) {
      std::string phrase = pick(operands);
      for (int n = static_cast<int>(rng() % 3); n > 0; --n) phrase += " " + pick(operands);
      return phrase;
    }
    switch (rng() % 10) {
      case 7: return "(" + make(depth - 1) + ") * 2";
      case 8: return "(" + make(depth - 1) + ") > 30";
      case 9: return "[" + make(depth - 1) + "]";
      default: return "(" + make(depth - 1) + " " + pick(operators) + " " + make(depth - 1) + ")";
    }
  };
  int ran = 0;
  for (int q = 0; q < 400; ++q) {
    std::string text = make(4);
    if (rng() % 5 == 0) text += " : " + std::to_string(1 + rng() % 5);
    testing::internal::CaptureStderr();
    if (parse(text, kDrpzFlagsQuery) != 0) {
      EXPECT_GT(druecount(kh_), 0) << text;
    } else {
      const std::string got = hits(text);
      if (got.rfind("ERR", 0) == 0) {
        EXPECT_EQ(got, "ERR 10817") << text;
      }
      ++ran;
    }
    if (parse(text, kDrpzFlagsOneDoc) != 0) {
      EXPECT_GT(druecount(kh_), 0) << text;
    } else {
      int open = -1;
      const std::string got = occurs(text, docs[rng() % docs.size()].id, &open);
      EXPECT_EQ(got.rfind("ERR", 0), std::string::npos) << text << ": " << got;
      EXPECT_EQ(open, 0) << text;
    }
    testing::internal::GetCapturedStderr();
  }
  EXPECT_GT(ran, 100) << "most generated queries should run";
}

}  // namespace
}  // namespace pipelinetest
