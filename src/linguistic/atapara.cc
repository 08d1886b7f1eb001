// The paragraph reader and the sentence-end finder of the library's
// interface (see ata.h).  Nothing in the system calls them; they read text
// the way the library's own tools did and are kept exact.
#include <cstring>
#include <string_view>

#include "linguistic/ata.h"

namespace {

// Texts after which '>' ends a paragraph, and after which it ends the text.
constexpr std::string_view kParaTags[] = {"<p",   "</p",         "<P",     "</P",     "<BR",
                                          "</BR", "</paragraph", "</text", "</brief", "</H"};
constexpr std::string_view kTextTags[] = {"</rec", "</DOC"};
// Eleven bytes that, stored before a further '-', end the text.
constexpr std::string_view kMessageRule = "Message ---";

// Abbreviations after which a full stop ends no sentence, in the order
// they are compared ("Rev" stands twice).
constexpr std::string_view kAbbreviations[] = {
    "Mr",  "Mrs",    "St",    "Prof", "Sen", "mr",   "mrs",   "st",  "prof", "sen",    "Gov", "Rep", "Rev",
    "Ms",  "Dr",     "gov",   "rep",  "rev", "ms",   "dr",    "Jr",  "vs",   "Messrs", "Lt",  "Sec", "jr",
    "vv",  "messrs", "lt",    "sec",  "Jan", "Feb",  "Mar",   "Apr", "Jun",  "Jul",    "Aug", "Sep", "Oct",
    "Nov", "Dec",    "pp",    "vol",  "Gen", "Capt", "Maj",   "Mt",  "gen",  "capt",   "maj", "mt",  "Pres",
    "Adm", "Sgt",    "Secty", "pres", "adm", "sgt",  "secty", "Inc", "Corp", "Ltd",    "Co",  "inc", "corp",
    "ltd", "co",     "Sr",    "sr",   "Sra", "sra",  "No",    "no",  "So",   "so",     "Rev", "A",   "B",
    "C",   "D",      "E",     "F",    "G",   "H",    "I",     "J",   "K",    "L",      "M",   "N",   "O",
    "P",   "Q",      "R",     "S",    "T",   "U",    "V",     "W",   "X",    "Y",      "Z",   "a",   "b",
    "c",   "d",      "e",     "f",    "g",   "h",    "i",     "j",   "k",    "l",      "m",   "n",   "o",
    "p",   "q",      "r",     "s",    "t",   "u",    "v",     "w",   "x",    "y",      "z",
};
static_assert(std::size(kAbbreviations) == 128);

// The next character of the source, or -1 at its end.
int read_char(AtaParaSource* src) {
  if (src->mode == 0) {
    const int c = std::fgetc(src->stream);
    return c == EOF ? -1 : c;
  }
  const auto c = static_cast<unsigned char>(*src->text);
  if (c == 0) return -1;
  ++src->text;
  return c;
}

bool ends_with(const char* buffer, std::uint32_t n, std::string_view tail) {
  return n >= tail.size() && std::memcmp(buffer + n - tail.size(), tail.data(), tail.size()) == 0;
}

bool capital(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool sentence_stop(unsigned char c) {  // what must follow a sentence end
  return c == ' ' || c == '\t' || c == ')' || c == '\n' || c == '\r';
}

// True when the full stop at `i` closes an abbreviation: the first
// abbreviation of the table that stands right before it decides, by
// whether it begins the text or follows a blank.
bool abbreviation(const unsigned char* t, std::uint32_t i) {
  for (std::string_view a : kAbbreviations) {
    if (i < a.size() || std::memcmp(t + i - a.size(), a.data(), a.size()) != 0) continue;
    return i == a.size() || t[i - a.size() - 1] == ' ';
  }
  return false;
}

}  // namespace

int ataParaRead(AtaParaSource* source, int layout, long* position, long* start, char* buffer) {
  std::uint32_t n = 0;
  buffer[0] = '\0';
  int prev[3] = {-1, -1, -1};  // the last three characters read, latest first
  bool mark = false;           // a line feed was stored since the last other character
  auto store = [&](int c) {
    if (n == 0) *start = *position;
    buffer[n++] = static_cast<char>(c);
  };
  auto finish = [&](int result) {
    buffer[n] = '\0';
    *start -= 1;
    return result;
  };
  while (n < kAtstParaMax) {
    const int c = read_char(source);
    *position += 1;
    if (c < 0) return finish(0);
    const int p1 = prev[0], p2 = prev[1], p3 = prev[2];
    prev[2] = p2;
    prev[1] = p1;
    prev[0] = c;
    switch (c) {
      case '\t':
      case '\r': store(c); break;
      case '\n':
        if (p1 == '\n' && layout != kAtaParaRunOn) return finish(1);
        if (mark) {
          if (layout != kAtaParaRunOn) return finish(1);
          store(c);
        } else {
          if (layout == kAtaParaLines) return finish(1);
          store(c);
          mark = true;
        }
        break;
      case ' ':
        // An indented line after a sentence end begins a paragraph.
        if (p1 == ' ' && p2 == '\n' && (p3 == '.' || p3 == '!' || p3 == '?') && layout != kAtaParaRunOn)
          return finish(1);
        store(c);
        break;
      case '-':
        if (n > 10 && ends_with(buffer, n, kMessageRule)) {
          store(c);
          return finish(0);
        }
        store(c);
        mark = false;
        break;
      case '>':
        for (std::string_view tag : kParaTags)
          if (ends_with(buffer, n, tag)) {
            store(c);
            return finish(1);
          }
        for (std::string_view tag : kTextTags)
          if (ends_with(buffer, n, tag)) {
            store(c);
            return finish(0);
          }
        store(c);
        mark = false;
        break;
      case '|': return finish(1);
      default:
        store(c);
        mark = false;
        break;
    }
  }
  // 10,240 bytes without a paragraph end: the paragraph is given up.
  buffer[0] = '\0';
  *start = 0;
  return 0;
}

int ataParaFile(char* buffer, std::FILE* stream, long* position, long* start, int layout) {
  AtaParaSource source{0, stream, nullptr};
  return ataParaRead(&source, layout, position, start, buffer);
}

std::uint32_t ataSentEnd(const char* text, std::uint32_t* start) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const auto len = static_cast<std::uint32_t>(std::strlen(text));
  const std::uint32_t from = *start;
  bool seen = false;  // a character other than the openers below was met
  for (std::uint32_t i = from; i < len; ++i) {
    const unsigned char c = t[i];
    if (!seen) {
      if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == '\n' || c == '\r') {
        ++*start;
        continue;
      }
      seen = true;
    }
    if (i == 1 && (t[0] == '-' || t[0] == '(')) *start = 1;
    // A dash pair before a capital opens a new sentence.
    if (i >= 2 && t[i - 2] == ' ' && t[i - 1] == '-' && c == '-' && i + 2 < len && t[i + 1] == ' ' && capital(t[i + 2]))
      *start = i + 2;
    if (c == '-' && i + 2 < len && t[i + 1] == '-' && capital(t[i + 2])) *start = i + 2;

    bool candidate = c == '?' || c == '!' || c == '>';
    if (c == '.' && !abbreviation(t, i) && !(i > 1 && t[i - 2] == '.')) {
      const unsigned char next = i + 1 < len ? t[i + 1] : 0;
      candidate = next == 0 || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '.' ||
                  next == ')' || next == '"' || next == '\'';
    }
    if (!candidate) continue;
    std::uint32_t j = i + 1;
    for (int k = 0; k < 2 && j < len && (t[j] == '"' || t[j] == '\''); ++k) ++j;
    if (j >= len || sentence_stop(t[j])) return i;
  }
  return from >= len ? 0 : len;
}
