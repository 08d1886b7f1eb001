// User-dictionary text (see atiuc.h): the line reader that turns a site's
// text into the session's user dictionary.
//
// The text is lines, each ended by a line feed.  '#' begins a comment
// line; an empty line is skipped; a line that begins with '.' names the
// section the following lines belong to:
//
//   .PN          each line a proper name
//   .LEX         long form: a term line, then "+KEYWORD" / "-KEYWORD" lines
//                that set or clear attribute bits of it, and "+REPLACE text"
//   .CONCEPTS    term, blank, concept term
//   .CATEGORIES  "TT name" (top) and "NTn name" (level n, 1 to 16) lines
//   .PL          term, blank, plural text
//   .INDEX       term, blank, index text (the rest of the line)
//   .NOMINALS    term, blank, nominal word
//
// A '+' or '-' line while no section is current starts the short form of
// .LEX: every line a sign and a term ("+engine" makes an orienter and
// index head, "-the" a meaningless word).
//
// Lines are read into a 1,024-byte buffer.  A longer line (more than 1,022
// bytes before its line feed) is passed over whole and the reading goes
// on, and a last line without a line feed is read like any other: the
// rest of a site's dictionary is never lost to one such line.
#include <cstring>
#include <string>

#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atiuc.h"
#include "linguistic/sat.h"

namespace {

enum class Section { kNone, kProper, kLex, kConcepts, kCategories, kPlural, kIndex, kNominals };

struct Header {
  std::string_view text;
  Section section;
};
constexpr Header kHeaders[] = {
    {".PN", Section::kProper},         {".LEX", Section::kLex},
    {".CONCEPTS", Section::kConcepts}, {".CATEGORIES", Section::kCategories},
    {".PL", Section::kPlural},         {".INDEX", Section::kIndex},
    {".NOMINALS", Section::kNominals},
};

constexpr std::uint32_t kLineBuffer = 1024;
constexpr int kLevels = 17;  // category levels 0 (top) to 16

// The state of one reading.
struct UdictText {
  AtiuDict* d = nullptr;
  Section section = Section::kNone;
  bool short_form = false;
  std::string term;                  // current term of the long form of .LEX
  std::uint32_t cats[kLevels] = {};  // most recent category node of each level

  void line(std::string_view l) {
    if ((l[0] == '+' || l[0] == '-') && section == Section::kNone) {
      section = Section::kLex;
      short_form = true;
    }
    if (l[0] == '.') {
      section = Section::kNone;
      for (const Header& h : kHeaders)
        if (h.text == l) {
          section = h.section;
          short_form = false;
        }
      return;
    }
    switch (section) {
      case Section::kNone: break;
      case Section::kProper: atiucProper(d, l); break;
      case Section::kPlural: atiucPlural(d, l); break;
      case Section::kConcepts: atiucConcept(d, l); break;
      case Section::kNominals: atiucNominal(d, l); break;
      case Section::kIndex: atiucIndex(d, l); break;
      case Section::kCategories: category(l); break;
      case Section::kLex:
        if (short_form)
          lex_short(l);
        else
          lex_long(l);
        break;
    }
  }

  // Short form: a sign and a term; ',' is written '@' and a blank '_'
  // (but a blank before '<' stays).
  void lex_short(std::string_view l) {
    std::string t(l.substr(1));
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == ',') t[i] = '@';
      if (t[i] == ' ' && (i + 1 >= t.size() || t[i + 1] != '<')) t[i] = '_';
    }
    if (l[0] == '+') {
      atiucAttr(d, t, "ORIENTER", 1);
      atiucAttr(d, t, "INDEXHEAD", 1);
      atiucAttr(d, t, "WEAKINDEXHEAD", 0);
    } else {
      atiucAttr(d, t, "MEANINGLESS", 1);
      atiucAttr(d, t, "INDEXHEAD", 0);
    }
  }

  // Long form: a term line, or a sign with a keyword or REPLACE.
  void lex_long(std::string_view l) {
    if (l[0] != '+' && l[0] != '-') {
      term.assign(l);
      return;
    }
    const std::string_view rest = l.substr(1);
    if (rest.substr(0, 7) == "REPLACE") {
      // The text from the line's tenth byte: after the sign, the keyword
      // and one separator (nothing when the line ends before it).
      atiucReplace(d, term, l.size() > 9 ? l.substr(9) : std::string_view{});
      return;
    }
    atiucAttr(d, term, rest, l[0] == '+' ? 1 : 0);
  }

  // A category line: its level marker anywhere in it, "TT" first.
  void category(std::string_view l) {
    int level = 0;
    std::size_t name = 0;
    if (std::size_t at = l.find("TT"); at != std::string_view::npos) {
      name = at + 3;
    } else if (at = l.find("NT"); at != std::string_view::npos) {
      const char c1 = at + 2 < l.size() ? l[at + 2] : '\0';
      const char c2 = at + 3 < l.size() ? l[at + 3] : '\0';
      if (c1 == '1' && c2 == ' ') {
        level = 1;
        name = at + 4;
      } else if (c1 == '1' && c2 >= '0' && c2 <= '6') {
        level = 10 + (c2 - '0');
        name = at + 5;
      } else if (c1 >= '2' && c1 <= '9') {
        level = c1 - '0';
        name = at + 4;
      } else {
        return;
      }
    } else {
      return;
    }
    if (name >= l.size()) return;  // a marker with no name after it
    const std::uint32_t parent = level > 0 ? cats[level - 1] : 0;
    cats[level] = atiucCategory(d, l.substr(name), parent);
  }
};

}  // namespace

int atstUDict(AtiSession* session, void* user, AtaReader reader, std::uint32_t chunk) {
  if (session == nullptr || reader == nullptr) return kAtiucMissing;
  AtstReader r{};
  if (atstReaderBegin(&r, user, reader, chunk) != 1) return kAtiucNoMemory;
  atis* settings = session->settings;
  if (atiucInit(session, settings) != 0) {
    atstReaderEnd(&r);
    return kAtiucNoMemory;
  }
  UdictText text;
  text.d = settings->udict;
  char buffer[kLineBuffer];
  for (;;) {
    std::uint32_t length = 0;
    const AtstLine got = atstLine(buffer, kLineBuffer, &r, &length);
    if (got == AtstLine::kEnd) break;
    if (got == AtstLine::kLong) continue;
    std::string_view l(buffer, length);
    if (l[0] == '#' || l[0] == '\n') continue;
    if (got == AtstLine::kLine) l.remove_suffix(1);  // its line feed
    l = l.substr(0, l.find('\0'));                   // a line is a text: it ends at a NUL
    if (l.empty()) continue;
    text.line(l);
  }
  const int rc = atiucFinish(settings->udict) == 1 ? kAtiucDone : kAtiucNoMemory;
  atstReaderEnd(&r);
  return rc;
}

int atiucFile(AtiSession* session, std::FILE* file) { return atstUDict(session, file, atstFRead, kAtstChunk); }
