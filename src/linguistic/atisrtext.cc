// Settings text (see atis.h): the statement reader behind atstUSet,
// atstReset and atisrFile.
//
// The text is read byte by byte through the chunked reader.  A statement
// keeps a name and a value; words that are flag keywords are combined into
// the value by exclusive or, and a word that leaves the value 0 becomes
// the name, so the name comes first and «a b ;» names «b».  Numbers and
// x-words set the value; ';' stores the statement and clears both.
//
// Bounds: a word is at most kAtisMaxWord bytes and a digit run at most
// kAtisMaxDigits; a longer one is refused as a syntax error, never kept in
// part.  A number or x-word above 0x7FFFFFFF stands for 0x7FFFFFFF.
#include <cstring>
#include <string>

#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/sat.h"
#include "platform/core/hex.h"

namespace {

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool word_byte(unsigned char c) { return letter(c) || digit(c) || c == '_'; }

// Appends a digit of `base` to a value that stops at kAtisMaxValue.
std::uint32_t grow(std::uint32_t value, int base, int d) {
  const std::uint64_t v = static_cast<std::uint64_t>(value) * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  return v > kAtisMaxValue ? kAtisMaxValue : static_cast<std::uint32_t>(v);
}

// The statement reader over one text.
class SettingsText {
 public:
  SettingsText(atis* record, AtstReader* r) : record_(record), r_(r) {}

  // Reads the whole text: kAtisDone or kAtisSyntax.  ended() tells whether
  // the reading got to the text's end (also when the end came inside a
  // statement or made the result kAtisSyntax).
  int run() {
    bool dangling = false;  // the last byte was '=' or '|'
    unsigned char c = 0;
    while (next(&c)) {
      if (c == ' ' || c == '\t' || c == '\n') {
        dangling = false;
      } else if (c == '=' || c == '|') {
        dangling = true;
      } else if (c == ';') {
        dangling = false;
        if (atisrSet(record_, name_.c_str(), value_) != 0) return kAtisSyntax;
        name_.clear();
        value_ = 0;
      } else if (c == '/') {
        dangling = false;
        if (int rc = comment(); rc != kAtisDone) return rc;
      } else if (digit(c) || letter(c) || c == '_') {
        dangling = false;
        if (int rc = token(c); rc != kAtisDone) return rc;
      } else {
        return kAtisSyntax;  // a byte no token may begin with
      }
    }
    ended_ = true;
    return dangling ? kAtisSyntax : kAtisDone;
  }

  bool ended() const { return ended_; }

 private:
  // The next byte; false at the end of the data or at a 0xFF byte.
  bool next(unsigned char* c) {
    if (held_) {
      held_ = false;
      *c = held_byte_;
      return true;
    }
    return atstGetc(c, r_) != 0 && *c != kAtstEnd;
  }
  // Gives a byte back: the next call of next() answers it again.
  void hold(unsigned char c) {
    held_ = true;
    held_byte_ = c;
  }

  // After '/': a comment to the first "*/", or a syntax error.
  int comment() {
    unsigned char c = 0;
    if (!next(&c)) {
      ended_ = true;
      return kAtisSyntax;
    }
    if (c != '*') return kAtisSyntax;
    bool star = false;
    while (next(&c)) {
      if (star && c == '/') return kAtisDone;
      star = c == '*';
    }
    ended_ = true;
    return kAtisSyntax;  // the text ended inside the comment
  }

  // A digit run or a word beginning with `first`.
  int token(unsigned char first) {
    const bool number = digit(first);
    const std::uint32_t most = number ? kAtisMaxDigits : kAtisMaxWord;
    std::string text(1, static_cast<char>(first));
    unsigned char c = first;
    unsigned char last = first;
    for (;;) {
      if (!next(&c)) {
        // The statement is dropped; a text that ends inside a number or a
        // word (its last byte a digit or a letter) is refused.
        ended_ = true;
        return letter(last) || digit(last) ? kAtisSyntax : kAtisDone;
      }
      if (number ? !digit(c) : !word_byte(c)) break;
      if (text.size() == most) return kAtisSyntax;
      text.push_back(static_cast<char>(c));
      last = c;
    }
    hold(c);
    if (number) {
      value_ = 0;
      for (char d : text) value_ = grow(value_, 10, d - '0');
    } else if (text[0] == 'x' || text[0] == 'X') {
      value_ = 0;
      for (std::size_t i = 1; i < text.size() && plat::hex_value(text[i]) >= 0; ++i)
        value_ = grow(value_, 16, plat::hex_value(text[i]));
    } else if (text == "TRUE") {
      value_ = 1;
    } else if (text == "FALSE") {
      value_ = 0;
    } else {
      value_ ^= atisrFlag(text.c_str());
      if (value_ == 0) name_ = std::move(text);
    }
    return kAtisDone;
  }

  atis* record_;             // where statements are stored
  AtstReader* r_;            // the text
  std::string name_;         // name of the open statement
  std::uint32_t value_ = 0;  // value of the open statement
  bool held_ = false;        // a byte was given back
  unsigned char held_byte_ = 0;
  bool ended_ = false;  // the reading got to the end of the text
};

}  // namespace

int atstUSet(atis* record, void* user, AtaReader reader, std::uint32_t chunk) {
  if (record == nullptr || reader == nullptr) return kAtisMissing;
  *record = atis{};
  AtstReader r{};
  if (atstReaderBegin(&r, user, reader, chunk) != 1) return kAtisNoMemory;
  record->aties = static_cast<aties*>(satAllocZero(1, sizeof(aties), __FILE__, __LINE__));
  record->atits = static_cast<atits*>(satAllocZero(1, sizeof(atits), __FILE__, __LINE__));
  int rc = kAtisNoMemory;
  if (record->aties != nullptr && record->atits != nullptr) {
    SettingsText text(record, &r);
    rc = text.run();
  }
  atstReaderEnd(&r);
  if (rc != kAtisDone) {
    satFree(record->aties);
    satFree(record->atits);
    record->aties = nullptr;
    record->atits = nullptr;
  }
  return rc;
}

int atstReset(AtiSession* session, void* user, AtaReader reader, std::uint32_t chunk) {
  if (session == nullptr || session->settings == nullptr) return 0;
  atis* record = session->settings;
  if (reader == nullptr || record->aties == nullptr || record->atits == nullptr) return kAtisMissing;
  AtstReader r{};
  if (atstReaderBegin(&r, user, reader, chunk) != 1) return kAtisNoMemory;
  *record->aties = aties{};
  *record->atits = atits{};
  SettingsText text(record, &r);
  const int rc = text.run();
  atstReaderEnd(&r);
  // The parser takes its options from the record (also when the text
  // ended inside a statement), never after a failure found before the end.
  if (text.ended()) atSetOptions(record);
  return rc;
}

int atisrFile(std::FILE* file, atis** out) {
  if (file == nullptr) return 0;
  auto* record = static_cast<atis*>(satAllocZero(1, sizeof(atis), __FILE__, __LINE__));
  if (record == nullptr) return 0;
  const int rc = atstUSet(record, file, atstFRead, kAtstChunk);
  if (rc != kAtisDone) {
    satFree(record);
    return rc;
  }
  *out = record;
  return 1;
}
