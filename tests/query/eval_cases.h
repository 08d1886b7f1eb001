// The evaluation cases that two tests run, each through its own path: the
// evaluation test (dry_test.cc) indexes a document's words as written,
// split at blanks, and parses queries without a lexer; the pipeline test
// (pipeline_test.cc) indexes what the policy's real basic lexer makes of
// the document's text and parses queries through the expansion passes.
// One table serves both, so a case that holds for the evaluation tree is
// also seen to hold through the whole pipeline.
//
// Every document is written both ways side by side: its words as the
// evaluation fixture indexes them, and a text (mixed case, punctuation)
// from which the lexer makes the same words at the same positions, and
// for the one-document occurrences at the same offsets too.  The index the
// pipeline writes keeps the lexer's upper-case words, so the terms in a
// node's dump are upper case there (upper_terms).
//
// Stop words on both paths: the (1), of (2), in (3).  The cases that only
// one path can run (lexer-made words, the passes' stored-query and MAX_DOC
// handling, type-93 words, rows written by hand) stay in their own test.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "eval_fixture.h"

namespace evalcases {

// One document written both ways.
struct CaseDoc {
  std::uint32_t id;   // document id
  std::string words;  // blank-separated words, as the evaluation fixture indexes them
  std::string text;   // a text the lexer cuts into the same words
};

// A query and its hits "doc:score ..." from `target` on; "ERR" and the
// error stack when the query is refused.
struct HitCase {
  const char* query;
  const char* hits;
  std::uint32_t target = 0;
};

// A query and its occurrences "(offset,token,length,score) ..." in one
// document.
struct OccurCase {
  const char* query;
  const char* occurs;
};

// A query and the dump lines of its evaluation tree, terms in lower case.
struct DumpCase {
  const char* query;
  const char* dump;
};

// A query with a stop word outside a phrase: refused with 10817 whose text
// names `word` ("" not checked), or nullptr when the query runs.
struct RefusalCase {
  const char* query;
  const char* word;
};

// The documents as the evaluation fixture indexes them.
inline std::vector<evaltest::Doc> as_words(const std::vector<CaseDoc>& docs) {
  std::vector<evaltest::Doc> out;
  for (const CaseDoc& d : docs) out.push_back({d.id, d.words});
  return out;
}

// The documents as the lexer reads them.
inline std::vector<evaltest::Doc> as_texts(const std::vector<CaseDoc>& docs) {
  std::vector<evaltest::Doc> out;
  for (const CaseDoc& d : docs) out.push_back({d.id, d.text});
  return out;
}

inline std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// `dump` with the words after "term=" and "terms=" in upper case, as they
// stand in an index the lexer wrote.
inline std::string upper_terms(std::string dump) {
  for (const char* key : {"term=", "terms="}) {
    for (std::size_t at = dump.find(key); at != std::string::npos; at = dump.find(key, at)) {
      at += std::char_traits<char>::length(key);
      const std::size_t end = dump.find_first_of(" \n", at);
      const std::size_t n = (end == std::string::npos ? dump.size() : end) - at;
      dump.replace(at, n, upper(dump.substr(at, n)));
    }
  }
  return dump;
}

// ---- the common documents and what the operators score over them ----

inline const std::vector<CaseDoc> kDocs = {
    {1, "cat dog", "Cat dog."},
    {2, "cat cat cat dog", "cat, cat, CAT: dog"},
    {3, "dog the cat", "Dog; the cat."},
    {4, "cat of dog", "cat of dog"},
    {5, "the cat sat", "The cat sat."},
    {6, "bird cat x x x dog", "Bird, cat... x x x dog!"},
    {7, "cat cat cat cat cat cat cat cat cat cat cat cat", "cat cat cat cat cat cat cat cat cat cat cat cat"},
    {8, "dog bird", "dog-bird"},
    {9, "fish", "Fish?"},
    {10, "cat dog cat dog cat dog", "cat dog. Cat dog. CAT DOG."},
    {11, "catalog cattle dog", "catalog cattle dog"},
    {12, "dog cat the", "dog cat the"},
    {13, "cat the dog", "cat (the) dog"},
    {14, "cat of the dog", "cat of the dog"},
    {15, "e mail 3.14 r2d2", "e-mail: 3.14 r2d2"},
};

// Over kDocs, two documents a row: every word spans several rows.
inline const HitCase kScores[] = {
    {"cat", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
    {"cat", "7:100 10:30 12:10 13:10 14:10", 7},
    {"fish", "9:10"},
    {"zebra", ""},
    {"cat & dog", "1:10 2:10 3:10 4:10 6:10 10:30 12:10 13:10 14:10"},
    {"cat | fish", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 9:10 10:30 12:10 13:10 14:10"},
    {"cat | dog", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 8:10 10:30 11:10 12:10 13:10 14:10"},
    {"cat , dog", "1:20 2:40 3:20 4:20 5:10 6:20 7:100 8:10 10:60 11:10 12:20 13:20 14:20"},
    {"cat , dog , sat", "1:20 2:40 3:20 4:20 5:20 6:20 7:100 8:10 10:60 11:10 12:20 13:20 14:20"},
    {"cat ~ dog", "5:10 7:100"},
    {"cat - dog", "2:20 5:10 7:100"},
    {"cat * 2", "1:20 2:60 3:20 4:20 5:20 6:20 7:100 10:60 12:20 13:20 14:20"},
    {"cat * 0.1", "1:1 2:3 3:1 4:1 5:1 6:1 7:10 10:3 12:1 13:1 14:1"},
    {"cat > 20", "2:30 7:100 10:30"},
    {"cat > 29", "2:30 7:100 10:30"},
    {"cat > 30", "7:100"},
    {"(cat & dog) > 10", "10:30"},
    {"(cat | bird) & dog", "1:10 2:10 3:10 4:10 6:10 8:10 10:30 12:10 13:10 14:10"},
    {"cat & zebra", ""},
    {"zebra | fish", "9:10"},
};

// Over kDocs.
inline const HitCase kPhrases[] = {
    {"cat dog", "1:10 2:10 10:30"},
    {"dog cat", "10:20 12:10"},
    {"cat of dog", "4:10"},
    {"cat the dog", "13:10"},
    {"cat of the dog", "14:10"},
    {"cat the of dog", ""},
    {"cat in dog", ""},
    {"the cat", "3:10 5:10"},
    {"cat the", "12:10 13:10"},
    {"of the dog", "14:10"},
    {"the dog", "13:10 14:10"},
    {"dog the cat", "3:10"},
    {"cat cat cat", "2:10 7:100"},
    {"bird cat", "6:10"},
    {"cat (the = of)", "4:10 12:10 13:10 14:10"},
    {"(the = of) dog", "4:10 13:10 14:10"},
    {"cat (the = dog)", "1:10 2:10 10:30 12:10 13:10"},
    {"zebra dog", ""},
};

// Over kDocs: a stop word stands only inside a phrase.
inline const RefusalCase kRefusals[] = {
    {"the", "the"},       {"the of", "the ..."}, {"the of in", "the ..."}, {"cat & the", "the"}, {"cat | of", "of"},
    {"cat ; the", "the"}, {"the * 2", "the"},    {"the > 10", "the"},      {"the = of", ""},     {"cat the", nullptr},
};

// Over kDocs, three documents a row.
inline const HitCase kWordSets[] = {
    {"cat = bird", "1:10 2:30 3:10 4:10 5:10 6:20 7:100 8:10 10:30 12:10 13:10 14:10"},
    // The same set with its words in the other order, and in neither order
    // with a word given twice: read once each, the same hits.
    {"bird = cat", "1:10 2:30 3:10 4:10 5:10 6:20 7:100 8:10 10:30 12:10 13:10 14:10"},
    {"cat = bird = cat", "1:10 2:30 3:10 4:10 5:10 6:20 7:100 8:10 10:30 12:10 13:10 14:10"},
    {"fish = zebra", "9:10"},
    {"zebra = yak", ""},
    {"cat = the", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
    {"(cat = bird) dog", "1:10 2:10 10:30"},
};

// Over kDocs.
inline const DumpCase kDumps[] = {
    {"cat", "\ndrebytprint TERM docid=0 term=cat"},
    {"cat & dog",
     "\ndryadump AND  docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat | dog",
     "\ndryodump OR   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat , dog",
     "\ndryodump OR   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat ~ dog",
     "\ndrygdump NOT   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat - dog",
     "\ndrysdump MINUS   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat * 2",
     "\ndrywdump WEIGHT   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"},
    {"cat > 2",
     "\ndrytdump THRESHOLD   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"},
    {"cat ; dog",
     "\ndryndump NEAR  docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drebytprint TERM docid=0 term=dog"},
    {"cat - (dog > 5)",
     "\ndrysdump MINUS   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drytdump THRESHOLD   docid=0"
     "\n      drebytprint TERM docid=0 term=dog"},
    {"cat ~ dog * 2",
     "\ndrygdump NOT   docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   drywdump WEIGHT   docid=0"
     "\n      drebytprint TERM docid=0 term=dog"},
    {"cat the",
     "\ndryphdump PHRASE  docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   dryswdump STOPWORD  docid=0"},
    {"cat (the = of)",
     "\ndryphdump PHRASE  docid=0"
     "\n   drebytprint TERM docid=0 term=cat"
     "\n   dryswdump STOPWORD  docid=0"},
    {"cat = bird", "\ndrebyeprint EQUIVALENCE docid=0 terms=bird ..."},
    {"cat = bird = the", "\ndrebyeprint EQUIVALENCE docid=0 terms=bird ..."},
    {"SQE(pets)", "\ndrebysprint SQE docid=0 qname=pets ..."},
};

// ---- NEAR ----

// `first`, `n` times "x", then `last`, blank-separated.
inline std::string far_apart(const std::string& first, int n, const std::string& last) {
  std::string s = first;
  for (int i = 0; i < n; ++i) s += " x";
  return s + " " + last;
}

inline const std::vector<CaseDoc> kNearDocs = {
    {1, "cat dog", "Cat, dog."},
    {2, "cat x x x dog", "cat x x x dog"},
    {3, "dog x cat", "dog. X cat"},
    {4, far_apart("cat", 199, "dog"), far_apart("cat", 199, "dog")},
    {5, far_apart("cat dog", 200, "cat"), far_apart("Cat dog", 200, "cat!")},
    {6, "bird fish x cat dog", "bird fish x cat dog"},
    {7, "cat fish", "cat fish"},
    // OWL and HEN with 98 to 101 words between them: the windows of 99 to
    // 102 positions around the score's floor of 1.
    {8, far_apart("owl", 98, "hen"), far_apart("owl", 98, "hen")},
    {9, far_apart("owl", 99, "hen"), far_apart("owl", 99, "hen")},
    {10, far_apart("owl", 100, "hen"), far_apart("owl", 100, "hen")},
    {11, far_apart("owl", 101, "hen"), far_apart("owl", 101, "hen")},
};

inline const HitCase kNear[] = {
    {"cat ; dog", "1:100 2:97 3:99 4:1 5:100 6:100"},
    {"dog ; cat", "1:100 2:97 3:99 4:1 5:100 6:100"},
    {"cat ; dog ; bird", "6:98"},
    {"(bird fish) ; dog", "6:98"},
    {"(bird fish) ; cat", "6:99"},
    {"(x cat) ; dog", "3:100 5:1 6:100"},
    {"cat ; (dog = fish)", "1:100 2:97 3:99 4:1 5:100 6:100 7:100"},
    {"owl ; hen", "8:2 9:1 10:1 11:1"},
    {"hen ; owl", "8:2 9:1 10:1 11:1"},
};

// NEAR over word sets and phrases whose documents and positions interleave
// in every way: the hits a plain scan of the documents gives.
inline const std::vector<CaseDoc> kInterleavedDocs = {
    {1, "a b a b a b", "A b. A b, a B"},
    {2, "b a", "b a"},
    {3, "a a a a", "a a a a"},
    {4, "c d c d", "c d c d"},
    {5, "a c b d", "a c b d"},
    {6, "d c b a", "d-c-b-a"},
    {7, "a", "a"},
    {8, "b b b c", "b b b c"},
    {9, "a b c d a b", "a b c d a b"},
};

inline const HitCase kInterleaved[] = {
    {"(a = b) ; (c = d)", "5:100 6:100 8:100 9:100"},
    {"(a = b) ; (a b)", "1:100 9:100"},
    {"(a b) ; (c d)", "9:100"},
    {"(c d) ; (a = b)", "9:100"},
    {"(a = c) ; (b = d) ; (a b)", "1:100 9:100"},
    {"(a b) ; (a b)", "1:100 9:100"},
    {"(a = b) ; (a = b)", "1:100 2:100 3:100 5:100 6:100 7:100 8:100 9:100"},
    {"(d = c) ; (b a)", "6:100"},
    {"(a a) ; (b = c)", ""},
};

// ---- document ids above 2^31 ----

inline const std::vector<CaseDoc> kHighIdDocs = {
    {5, "cat dog", "cat dog"},   {2147483647u, "cat", "Cat."},        {2147483648u, "cat dog", "cat, dog"},
    {3000000000u, "dog", "DOG"}, {4000000000u, "cat dog", "Cat dog"}, {4100000000u, "cat the dog", "cat the dog"},
};

inline const HitCase kHighIds[] = {
    {"cat", "5:10 2147483647:10 2147483648:10 4000000000:10 4100000000:10"},
    {"cat & dog", "5:10 2147483648:10 4000000000:10 4100000000:10"},
    {"cat | dog", "5:10 2147483647:10 2147483648:10 3000000000:10 4000000000:10 4100000000:10"},
    {"cat | dog", "2147483648:10 3000000000:10 4000000000:10 4100000000:10", 2147483648u},
    {"cat ~ dog", "2147483647:10"},
    {"dog - cat", "3000000000:10"},
    {"cat dog", "5:10 2147483648:10 4000000000:10"},
    {"cat the dog", "4100000000:10"},
    {"cat ; dog", "5:100 2147483648:100 4000000000:100 4100000000:99"},
    {"cat = dog", "5:20 2147483647:10 2147483648:20 3000000000:10 4000000000:20 4100000000:20"},
};

// ---- one-document occurrences ----

// Document 20: the blanks of its words stand where its text has
// punctuation, so both give the same offsets.
inline const CaseDoc kOneDoc = {20, "the cat sat on the mat  with the dog  cat",
                                "The cat sat on the mat. With the dog, cat!"};
//                               0   4   8   12 15  19   24   29  33   38

inline const OccurCase kOccurrences[] = {
    {"cat", "(4,1,3,100) (38,9,3,100)"},
    {"cat & dog", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
    {"cat | zebra", "(4,1,3,100) (38,9,3,100)"},
    {"zebra", ""},
    {"cat & cat", "(4,1,3,100) (38,9,3,100)"},
    {"dog , cat", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
    {"cat ~ dog", "(4,1,3,100) (38,9,3,100)"},
    {"cat - dog", "(4,1,3,100) (38,9,3,100)"},
    {"cat * 2", "(4,1,3,100) (38,9,3,100)"},
    {"the cat", "(0,0,7,100)"},
    {"cat sat on", "(4,1,10,100)"},
    {"dog cat", "(33,8,8,100)"},
    {"the", "(0,0,3,100) (15,4,3,100) (29,7,3,100)"},
    {"cat ; dog", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
    {"mat = sat", "(8,2,3,100) (19,5,3,100)"},
    {"the = mat", "(0,0,3,100) (15,4,3,100) (19,5,3,100) (29,7,3,100)"},
    {"on (the = of) mat", "(12,3,10,100)"},
};

}  // namespace evalcases
