// Paragraph text preparation (see atprep.h): the sentence pass that lowers
// capitals, the copy pass that blanks, strips and joins, and the pass that
// attaches free-standing marks.
#include "linguistic/atprep.h"

#include <cstring>

#include "linguistic/atchar.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"

namespace {

bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The entity "&amp;" at text + i: its four letters become blanks.
void blank_amp(char* text, std::size_t i) {
  if (text[i] == '&' && std::strncmp(text + i, "&amp;", 5) == 0) std::memset(text + i + 1, ' ', 4);
}

// First pass (atist_ALLLOW): capitals inside a sentence become lower case.
// A sentence starts at the text's start and after '!', '?' or a '.' that
// ends no company abbreviation; it lasts over blanks, quotes and opening
// brackets up to its first other character, which keeps its case.
void lower_inside_sentences(char* text, std::size_t length) {
  bool start = true;
  for (std::size_t i = 0; i < length; ++i) {
    blank_amp(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!start && atchar::upper(c)) {
      if (c != 'I') {
        text[i] = atchar::to_lower(text[i]);
      } else {
        const unsigned char next = static_cast<unsigned char>(text[i + 1]);
        const bool closes = atchar::punct(next) || atchar::space(next) || one_of(text[i + 1], "\"']})>");
        // A free-standing I keeps its case.
        if (!closes ||
            (i > 0 && !atchar::space(static_cast<unsigned char>(text[i - 1])) && !one_of(text[i - 1], "\"'[{(<")))
          text[i] = 'i';
      }
    }
    if (c == '!' || c == '?')
      start = true;
    else if (c == '.' && !start && atAbbrevEnd(text, i) == 0)
      start = true;
    else if (start && !one_of(static_cast<char>(c), " \"'\n\r\f\t\v[{<("))
      start = false;
  }
}

// Second-pass stripping of single quotes (strpqt1_atis): an opening grave
// accent or apostrophe, and the next apostrophe that closes a word.
void strip_single(char* text, std::size_t i) {
  if ((text[i] != '`' && text[i] != '\'') || text[i + 1] == '\'' || (i > 0 && text[i - 1] != ' ')) return;
  text[i] = ' ';
  for (std::size_t j = i + 1; text[j] != '\0'; ++j) {
    if (text[j] != '\'') continue;
    const char after = text[j + 1];
    if (atchar::punct(static_cast<unsigned char>(after)) || after == ' ' || after == '\x02') {
      text[j] = ' ';
      return;
    }
  }
}

// Second-pass stripping of double quotes (strpqt2_atis), lowering the
// capital after an opening quote that continues a sentence (lower_atis).
void strip_double(char* text, std::size_t i, bool lower) {
  if (text[i] != '"') return;
  const bool opening = i == 0 || text[i - 1] == ' ';
  if (!opening && !one_of(text[i + 1], " \n\r")) return;
  text[i] = ' ';
  if (!opening || !lower) return;
  const char next = text[i + 1];
  if (!atchar::upper(static_cast<unsigned char>(next)) || (next == 'I' && text[i + 2] == ' ')) return;
  if (i > 1 && text[i - 1] == ' ' && (text[i - 2] == ',' || atchar::lower(static_cast<unsigned char>(text[i - 2]))))
    text[i + 1] = atchar::to_lower(next);
}

// Quote pairs written with two marks become a double quote in the text.
void pair_quotes(char* text, std::size_t i) {
  if (text[i + 1] == '\'' && text[i + 2] == '\'') {
    text[i + 1] = '"';
    text[i + 2] = ' ';
  }
  if (text[i] == '`' && text[i + 1] == '`') {
    text[i] = ' ';
    text[i + 1] = '"';
  }
  if (text[i] == '\'' && text[i + 1] == '\'' && (i == 0 || text[i - 1] == ' ')) {
    text[i] = ' ';
    text[i + 1] = '"';
  }
}

}  // namespace

int atAbbrevEnd(const char* text, std::size_t i) {
  if (i >= 5 && std::strncmp(text + i - 5, " corp", 5) == 0) return 1;
  if (i >= 4 && (std::strncmp(text + i - 4, " inc", 4) == 0 || std::strncmp(text + i - 4, " ltd", 4) == 0)) return 2;
  if (i >= 3 && std::strncmp(text + i - 3, " co", 3) == 0) return 3;
  return 0;
}

void atTextPrep(char* text, const atis* settings) {
  char* out = atWork().para;
  if (out == nullptr) return;
  const std::size_t length = std::strlen(text);
  if (length >= kAtPrepLimit) {
    out[0] = '\0';
    return;
  }
  if (settings->thmctr_atis & atist_ALLLOW) lower_inside_sentences(text, length);

  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) > 127 || text[i] == '_') text[i] = ' ';
    blank_amp(text, i);
    if (settings->strpqt1_atis != 0) strip_single(text, i);
    if (settings->strpqt2_atis != 0) strip_double(text, i, settings->lower_atis != 0);
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      out[i] = ' ';
      const bool after_hyphen = i > 0 && text[i - 1] == '-';
      const bool blank_two_before = i > 1 && text[i - 2] == ' ';
      if (c == '\r' && text[i + 1] == '\n') {
        // A CR LF that divides a hyphenated word: "co-" CR LF "operate".
        if (after_hyphen && !blank_two_before && text[i + 2] != ' ') {
          out[i] = '_';
          out[i + 1] = '_';
          ++i;
        }
      } else if ((c == '\n' || c == '\r') && after_hyphen && !blank_two_before && text[i + 1] != ' ') {
        out[i] = '_';
      }
      continue;
    }
    pair_quotes(text, i);
    out[i] = text[i];
  }
  out[length] = ' ';
  out[length + 1] = ' ';
  out[length + 2] = '\0';

  // A mark between two blanks moves to the word before it.
  for (std::size_t p = length; p >= 1; --p) {
    if (out[p - 1] == ' ' && out[p + 1] == ' ' && one_of(out[p], ",;:?.!")) {
      out[p - 1] = out[p];
      out[p] = ' ';
    }
  }
}
