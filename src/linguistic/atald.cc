// The concept-sense lookup (see atadb.h): the senses of a word from the
// table AT$LN_sense, heaviest first.
//
// The work area keeps six cursors open from atadbOpen to atadbClose; only
// the sixth runs the sense query, which is parsed again for every lookup.
// The word is copied into an 81-byte buffer of the lookup's own before it
// is bound, so a caller's shorter buffer is never read past.
//
// ataldLoad fills the table of a new database from the rows the image
// generator wrote into the data image.
#include <cstring>
#include <vector>

#include "linguistic/atadb.h"
#include "linguistic/atdat.h"
#include "linguistic/ati.h"
#include "linguistic/sat.h"

int ataldOpen(AtiSession* session) {
  AtadbWork* w = session != nullptr ? session->db : nullptr;
  if (w == nullptr) return 3;
  auto* a = static_cast<AtaldArea*>(satAllocZero(1, sizeof(AtaldArea), __FILE__, __LINE__));
  if (a == nullptr) return 8;
  a->lda = w->lda;
  w->senses = a;
  for (vci::CursorArea& c : a->cursors)
    if (VOPEN(&c, a->lda) != 0) return 3;
  return 1;
}

int ataldClose(AtiSession* session) {
  AtadbWork* w = session != nullptr ? session->db : nullptr;
  if (w == nullptr || w->senses == nullptr) return 1;
  for (vci::CursorArea& c : w->senses->cursors)
    if (VCLOSE(&c) != 0) return 3;
  satFree(w->senses);
  w->senses = nullptr;
  return 1;
}

void ataldSense(AtiSession* session, const char* word, char (*senses)[kAtaldText], std::uint32_t* weights,
                std::uint32_t* usages, std::uint32_t* count) {
  *count = 0;
  AtadbWork* w = session != nullptr ? session->db : nullptr;
  if (w == nullptr || w->senses == nullptr || word == nullptr) return;
  vci::CursorArea* c = &w->senses->cursors[kAtaldCursors - 1];
  char key[kAtaldText] = {};
  std::memcpy(key, word, strnlen(word, kAtaldText - 1));
  char sense[kAtaldText] = {};
  std::int32_t weight = 0;
  char usage = 0;
  std::int16_t ind[3] = {};
  if (VPARSE(c, kAtaldSenseQuery, -1, 1, 2) != 0 || VBNDRV(c, ":wpt", -1, key, kAtaldText, vci::kExtString) != 0 ||
      VDEFIN(c, 1, sense, kAtaldText, vci::kExtString, -1, &ind[0]) != 0 ||
      VDEFIN(c, 2, &weight, sizeof weight, vci::kExtInteger, -1, &ind[1]) != 0 ||
      VDEFIN(c, 3, &usage, 1, vci::kExtChar, -1, &ind[2]) != 0 || VEXN(c, 1, 0) != 0)
    return;
  // A NULL weight or usage reads as 0, a NULL sense as the empty text.
  while (*count < static_cast<std::uint32_t>(kAtaldMaxSenses)) {
    sense[0] = '\0';
    weight = 0;
    usage = 0;
    if (VFETCH(c) != 0) break;
    char* row = senses[*count];
    std::memcpy(row, sense, kAtaldText);
    row[kAtaldText - 1] = '\0';
    for (char* p = row; *p != '\0'; ++p) {
      if (*p == '_') *p = ' ';
      if (*p == '@') *p = ',';
    }
    weights[*count] = static_cast<std::uint32_t>(weight);
    usages[*count] = static_cast<unsigned char>(usage);
    ++*count;
  }
}

int ataldLoad(vci::LogonArea* lda) {
  const AtdatImage* img = atdatImage();
  if (img == nullptr || img->senses.size == 0) return 0;
  constexpr int kBatch = 256;
  std::vector<char> words(kBatch * kAtaldText), senses(kBatch * kAtaldText);
  std::vector<std::int32_t> weights(kBatch);
  std::vector<char> usages(kBatch * 2);
  vci::CursorArea c;
  int rc = VOPEN(&c, lda);
  if (rc == 0) rc = VPARSE(&c, kAtaldLoadInsert, -1, 0, 2);
  if (rc == 0) rc = VBNDRA(&c, ":w", -1, words.data(), kAtaldText, vci::kExtString);
  if (rc == 0) rc = VBNDRA(&c, ":s", -1, senses.data(), kAtaldText, vci::kExtString);
  if (rc == 0) rc = VBNDRA(&c, ":n", -1, weights.data(), sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0) rc = VBNDRA(&c, ":u", -1, usages.data(), 2, vci::kExtString);
  std::size_t at = 0;
  AtdatSense row{};
  int n = 0;
  while (rc == 0) {
    const bool more = atdatSenseRow(img->senses, &at, &row);
    if (more) {
      std::memset(&words[n * kAtaldText], 0, kAtaldText);
      std::memset(&senses[n * kAtaldText], 0, kAtaldText);
      std::memcpy(&words[n * kAtaldText], row.word, row.word_len);
      std::memcpy(&senses[n * kAtaldText], row.sense, row.sense_len);
      weights[n] = static_cast<std::int32_t>(row.weight);
      usages[n * 2] = row.usage;
      usages[n * 2 + 1] = '\0';
      ++n;
    }
    if (n > 0 && (n == kBatch || !more)) {
      rc = VEXN(&c, n, 0);
      n = 0;
    }
    if (!more) break;
  }
  const int closed = VCLOSE(&c);
  return rc != 0 ? rc : closed;
}
