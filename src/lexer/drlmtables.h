// The tables of the double-byte lexers (Japanese and Chinese), generated at
// build time by drlmgen from drlmtables.txt: per character set the classes
// of single bytes, the pair table, the full-width map and the sentence-end
// characters; and the sixteen-state table both lexers share.
#pragma once

#include <cstdint>

// One cell of the state table: the next state and the action.
struct DrlmCell {
  std::uint8_t next;
  std::uint8_t action;
};

inline constexpr int kDrlmStateCount = 16;           // rows 0 to 15
inline constexpr int kDrlmClassCount = 16;           // cells a row; classes 14 and 15 never reach the table
inline constexpr std::uint8_t kDrlmDone = 17;        // next state that completes a token
inline constexpr std::uint8_t kDrlmNoAction = 0xFF;  // a dash: a cell no input reaches

struct DrlmRow {
  std::uint8_t state;               // the row's own state number
  std::uint8_t type;                // token type of a token completed from this state
  DrlmCell cells[kDrlmClassCount];  // by class
};

// The tables of one character set.
struct DrlmSet {
  int csid;                          // character-set id (830 ...)
  std::uint8_t byte_class[256];      // 10, 15, 17 or 18 from the set's lists, 14 for every other byte
  const char* sentence_end;          // the set's sentence-end bytes, NUL-terminated
  std::uint8_t first_lead;           // lead byte of the pair table's first row
  int leads;                         // rows of the pair table
  const std::uint8_t (*pairs)[256];  // pair-table class of (first_lead + row, trail)
  std::uint8_t fullwidth[256];       // class-16 trail -> its single-byte character; 0 for none
};

extern const DrlmRow kDrlmStates[kDrlmStateCount];
extern const DrlmSet kDrlmSets[];
extern const int kDrlmSetCount;

// The tables of set `csid`; null for a set the lexers do not take.
const DrlmSet* drlmset(int csid);
