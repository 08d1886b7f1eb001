// The HTML renderer (see drgm.h).
#include "document/drgm.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/nls/lang.h"

namespace {

std::atomic<DrgmCurrentUrl> g_url_reader{nullptr};

// Parser answers.
constexpr int kPieceDone = 0;  // input used up or output at its limit
constexpr int kFail = 1;
constexpr int kNulByte = 2;
constexpr int kGoOn = 6;  // a tag abandoned by the link rewriter: copied as it stands
constexpr int kRefill = 7;

// Bytes a tag's start must have in the input buffer (unless the input ends
// sooner) for its name and a document type declaration to be judged.
constexpr std::size_t kLook = 64;

// Byte classes of the tag lexer.
int tag_class(unsigned char c) {
  switch (c) {
    case '<': return 0;
    case '>': return 1;
    case '/': return 2;
    case '?': return 3;
    case '!': return 4;
    case '-': return 5;
    case '[': return 6;
    case ']': return 7;
    case '=': return 8;
    case '"': return 9;
    case '\'': return 10;
    case '\t':
    case '\n':
    case '\r':
    case ' ': return 11;
    default: return 12;
  }
}

// Next state by state (rows) and class (columns).
constexpr signed char kNext[19][13] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},               // 0 outside a tag
    {1, 0, 2, 4, 3, 5, 5, 5, 5, 5, 5, 5, 5},               // 1 after '<'
    {1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},               // 2 end tag
    {1, 0, 3, 3, 3, 8, 12, 3, 3, 6, 7, 3, 3},              // 3 declaration
    {1, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},               // 4 processing instruction
    {1, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 13, 5},              // 5 tag name
    {6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6, 6, 6},               // 6 double-quoted in a declaration
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 3, 7, 7},               // 7 single-quoted in a declaration
    {1, 0, 3, 3, 3, 9, 3, 3, 3, 3, 3, 3, 3},               // 8 declaration after one '-'
    {1, 0, 9, 9, 9, 10, 9, 9, 9, 9, 9, 9, 9},              // 9 comment
    {1, 0, 9, 9, 9, 11, 9, 9, 9, 9, 9, 9, 9},              // 10 comment after a '-'
    {1, 0, 9, 9, 9, 11, 9, 9, 9, 9, 9, 9, 9},              // 11 comment after two '-'
    {12, 12, 12, 12, 12, 12, 12, 3, 12, 12, 12, 12, 12},   // 12 bracketed section
    {1, 0, 14, 14, 14, 14, 14, 14, 15, 14, 14, 13, 14},    // 13 between attributes
    {1, 0, 14, 14, 14, 14, 14, 14, 15, 14, 14, 13, 14},    // 14 attribute name
    {1, 0, 18, 18, 18, 18, 18, 18, 18, 16, 17, 15, 18},    // 15 after '='
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 13, 16, 16, 16},  // 16 double-quoted value
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 13, 17, 17},  // 17 single-quoted value
    {1, 0, 18, 18, 18, 18, 18, 18, 18, 18, 18, 13, 18},    // 18 unquoted value
};

bool is_value_state(std::int32_t s) { return s == 16 || s == 17 || s == 18; }

// The named character references of HTML 4 and their code points, in the
// byte order of their names (names differ in case: "Eacute" and "eacute").
struct NamedEntity {
  const char* name;
  std::uint32_t cp;
};
constexpr NamedEntity kEntities[] = {
    {"AElig", 0xC6},    {"Aacute", 0xC1},   {"Acirc", 0xC2},    {"Agrave", 0xC0},   {"Alpha", 0x391},
    {"Aring", 0xC5},    {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Beta", 0x392},    {"Ccedil", 0xC7},
    {"Chi", 0x3A7},     {"Dagger", 0x2021}, {"Delta", 0x394},   {"ETH", 0xD0},      {"Eacute", 0xC9},
    {"Ecirc", 0xCA},    {"Egrave", 0xC8},   {"Epsilon", 0x395}, {"Eta", 0x397},     {"Euml", 0xCB},
    {"Gamma", 0x393},   {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Igrave", 0xCC},   {"Iota", 0x399},
    {"Iuml", 0xCF},     {"Kappa", 0x39A},   {"Lambda", 0x39B},  {"Mu", 0x39C},      {"Ntilde", 0xD1},
    {"Nu", 0x39D},      {"OElig", 0x152},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Ograve", 0xD2},
    {"Omega", 0x3A9},   {"Omicron", 0x39F}, {"Oslash", 0xD8},   {"Otilde", 0xD5},   {"Ouml", 0xD6},
    {"Phi", 0x3A6},     {"Pi", 0x3A0},      {"Prime", 0x2033},  {"Psi", 0x3A8},     {"Rho", 0x3A1},
    {"Scaron", 0x160},  {"Sigma", 0x3A3},   {"THORN", 0xDE},    {"Tau", 0x3A4},     {"Theta", 0x398},
    {"Uacute", 0xDA},   {"Ucirc", 0xDB},    {"Ugrave", 0xD9},   {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E},      {"Yacute", 0xDD},   {"Yuml", 0x178},    {"Zeta", 0x396},    {"aacute", 0xE1},
    {"acirc", 0xE2},    {"acute", 0xB4},    {"aelig", 0xE6},    {"agrave", 0xE0},   {"alefsym", 0x2135},
    {"alpha", 0x3B1},   {"amp", 0x26},      {"and", 0x2227},    {"ang", 0x2220},    {"aring", 0xE5},
    {"asymp", 0x2248},  {"atilde", 0xE3},   {"auml", 0xE4},     {"bdquo", 0x201E},  {"beta", 0x3B2},
    {"brvbar", 0xA6},   {"bull", 0x2022},   {"cap", 0x2229},    {"ccedil", 0xE7},   {"cedil", 0xB8},
    {"cent", 0xA2},     {"chi", 0x3C7},     {"circ", 0x2C6},    {"clubs", 0x2663},  {"cong", 0x2245},
    {"copy", 0xA9},     {"crarr", 0x21B5},  {"cup", 0x222A},    {"curren", 0xA4},   {"dArr", 0x21D3},
    {"dagger", 0x2020}, {"darr", 0x2193},   {"deg", 0xB0},      {"delta", 0x3B4},   {"diams", 0x2666},
    {"divide", 0xF7},   {"eacute", 0xE9},   {"ecirc", 0xEA},    {"egrave", 0xE8},   {"empty", 0x2205},
    {"emsp", 0x2003},   {"ensp", 0x2002},   {"epsilon", 0x3B5}, {"equiv", 0x2261},  {"eta", 0x3B7},
    {"eth", 0xF0},      {"euml", 0xEB},     {"euro", 0x20AC},   {"exist", 0x2203},  {"fnof", 0x192},
    {"forall", 0x2200}, {"frac12", 0xBD},   {"frac14", 0xBC},   {"frac34", 0xBE},   {"frasl", 0x2044},
    {"gamma", 0x3B3},   {"ge", 0x2265},     {"gt", 0x3E},       {"hArr", 0x21D4},   {"harr", 0x2194},
    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED},   {"icirc", 0xEE},    {"iexcl", 0xA1},
    {"igrave", 0xEC},   {"image", 0x2111},  {"infin", 0x221E},  {"int", 0x222B},    {"iota", 0x3B9},
    {"iquest", 0xBF},   {"isin", 0x2208},   {"iuml", 0xEF},     {"kappa", 0x3BA},   {"lArr", 0x21D0},
    {"lambda", 0x3BB},  {"lang", 0x2329},   {"laquo", 0xAB},    {"larr", 0x2190},   {"lceil", 0x2308},
    {"ldquo", 0x201C},  {"le", 0x2264},     {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA},
    {"lrm", 0x200E},    {"lsaquo", 0x2039}, {"lsquo", 0x2018},  {"lt", 0x3C},       {"macr", 0xAF},
    {"mdash", 0x2014},  {"micro", 0xB5},    {"middot", 0xB7},   {"minus", 0x2212},  {"mu", 0x3BC},
    {"nabla", 0x2207},  {"nbsp", 0xA0},     {"ndash", 0x2013},  {"ne", 0x2260},     {"ni", 0x220B},
    {"not", 0xAC},      {"notin", 0x2209},  {"nsub", 0x2284},   {"ntilde", 0xF1},   {"nu", 0x3BD},
    {"oacute", 0xF3},   {"ocirc", 0xF4},    {"oelig", 0x153},   {"ograve", 0xF2},   {"oline", 0x203E},
    {"omega", 0x3C9},   {"omicron", 0x3BF}, {"oplus", 0x2295},  {"or", 0x2228},     {"ordf", 0xAA},
    {"ordm", 0xBA},     {"oslash", 0xF8},   {"otilde", 0xF5},   {"otimes", 0x2297}, {"ouml", 0xF6},
    {"para", 0xB6},     {"part", 0x2202},   {"permil", 0x2030}, {"perp", 0x22A5},   {"phi", 0x3C6},
    {"pi", 0x3C0},      {"piv", 0x3D6},     {"plusmn", 0xB1},   {"pound", 0xA3},    {"prime", 0x2032},
    {"prod", 0x220F},   {"prop", 0x221D},   {"psi", 0x3C8},     {"quot", 0x22},     {"rArr", 0x21D2},
    {"radic", 0x221A},  {"rang", 0x232A},   {"raquo", 0xBB},    {"rarr", 0x2192},   {"rceil", 0x2309},
    {"rdquo", 0x201D},  {"real", 0x211C},   {"reg", 0xAE},      {"rfloor", 0x230B}, {"rho", 0x3C1},
    {"rlm", 0x200F},    {"rsaquo", 0x203A}, {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"scaron", 0x161},
    {"sdot", 0x22C5},   {"sect", 0xA7},     {"shy", 0xAD},      {"sigma", 0x3C3},   {"sigmaf", 0x3C2},
    {"sim", 0x223C},    {"spades", 0x2660}, {"sub", 0x2282},    {"sube", 0x2286},   {"sum", 0x2211},
    {"sup", 0x2283},    {"sup1", 0xB9},     {"sup2", 0xB2},     {"sup3", 0xB3},     {"supe", 0x2287},
    {"szlig", 0xDF},    {"tau", 0x3C4},     {"there4", 0x2234}, {"theta", 0x3B8},   {"thetasym", 0x3D1},
    {"thinsp", 0x2009}, {"thorn", 0xFE},    {"tilde", 0x2DC},   {"times", 0xD7},    {"trade", 0x2122},
    {"uArr", 0x21D1},   {"uacute", 0xFA},   {"uarr", 0x2191},   {"ucirc", 0xFB},    {"ugrave", 0xF9},
    {"uml", 0xA8},      {"upsih", 0x3D2},   {"upsilon", 0x3C5}, {"uuml", 0xFC},     {"weierp", 0x2118},
    {"xi", 0x3BE},      {"yacute", 0xFD},   {"yen", 0xA5},      {"yuml", 0xFF},     {"zeta", 0x3B6},
    {"zwj", 0x200D},    {"zwnj", 0x200C},
};
constexpr std::size_t kEntityMax = 8;  // the longest name ("thetasym")

// The code point of the entity named by the n bytes at p, or 0.
std::uint32_t entity_cp(const char* p, std::size_t n) {
  const NamedEntity* lo = std::begin(kEntities);
  const NamedEntity* hi = std::end(kEntities);
  while (lo < hi) {
    const NamedEntity* mid = lo + (hi - lo) / 2;
    const int c = std::strncmp(mid->name, p, n);  // 0: the name begins with the key
    if (c == 0 && mid->name[n] == '\0') return mid->cp;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return 0;
}

// The elements at whose tags a reader sees a break between words: each of
// their tags, start or end, reads as one blank.  Lower case, sorted.
constexpr const char* kBlockTags[] = {
    "address", "article", "aside",  "blockquote", "br",         "caption", "center",  "dd",    "details", "dir",
    "div",     "dl",      "dt",     "fieldset",   "figcaption", "figure",  "footer",  "form",  "h1",      "h2",
    "h3",      "h4",      "h5",     "h6",         "header",     "hr",      "legend",  "li",    "main",    "menu",
    "nav",     "ol",      "option", "p",          "pre",        "section", "summary", "table", "tbody",   "td",
    "tfoot",   "th",      "thead",  "title",      "tr",         "ul",
};
constexpr std::size_t kTagNameMax = 10;  // the longest name of those ("blockquote", "figcaption")

// Whether the names of a table are in strictly ascending byte order (both
// tables are searched by halving).
constexpr bool ascending(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}
constexpr bool sorted_names() {
  for (std::size_t i = 1; i < std::size(kEntities); ++i)
    if (!ascending(kEntities[i - 1].name, kEntities[i].name)) return false;
  for (std::size_t i = 1; i < std::size(kBlockTags); ++i)
    if (!ascending(kBlockTags[i - 1], kBlockTags[i])) return false;
  return true;
}
static_assert(sorted_names() && std::size(kEntities) == 252);

bool ascii_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters up to 0x20 count as blanks at the ends of a URL.
bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

void put(char* field, const char* p, std::size_t n) {
  std::memcpy(field, p, n);
  field[n] = '\0';
}

// The decimal value of digits[0..n) as a number; 0 for none.
std::int64_t decimal(const char* p, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') break;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// ---- the renderer's parser ---------------------------------------------------

class Parser {
 public:
  explicit Parser(DrgmRenderer* r) : r_(r) {}

  // Refills the input buffer behind its unread bytes: 0, or 1 when the read
  // fails.
  int refill() {
    if (r_->eof) return 0;
    const std::size_t keep = r_->end - r_->rd;
    std::memmove(r_->in, r_->in + r_->rd, keep);
    r_->rd = 0;
    r_->end = keep;
    const std::size_t room = kDrgmBufSize - 1 - keep;
    const int got = room == 0 ? 0 : druvfread(r_->input, r_->in + keep, static_cast<std::int32_t>(room));
    if (got < 0) return 1;
    if (got == 0 && room > 0) r_->eof = true;
    r_->end = keep + static_cast<std::size_t>(got);
    // NUL bytes at the end of what was read so far are dropped.
    while (r_->end > 0 && r_->in[r_->end - 1] == '\0') --r_->end;
    return 0;
  }

  int chunk() {
    for (;;) {
      if (r_->raw_tag) {
        const int rc = raw_copy();
        if (rc != kGoOn) return rc;
        continue;
      }
      if (r_->cur >= r_->limit) return kPieceDone;
      if (r_->end - r_->rd <= 10 && !r_->eof && refill() != 0) return kFail;
      if (r_->rd >= r_->end) {
        // A hit that runs to the end of the text is closed there.
        if (r_->eof) close_mark();
        return kPieceDone;
      }
      if (r_->at_start) {
        // A UTF-8 byte-order mark before the text is no character of it:
        // passed through in mode 1, dropped in mode 0, never counted.
        r_->at_start = false;
        if (starts("\xEF\xBB\xBF")) {
          if (r_->mode == 1) write(r_->in + r_->rd, 3);
          r_->rd += 3;
          continue;
        }
      }
      const auto c = static_cast<unsigned char>(r_->in[r_->rd]);
      if (c == 0) {
        // A NUL ends the piece; one that no counted character precedes
        // since the start or the last NUL ends the rendering.  Characters,
        // not output bytes, decide, so that both modes stop at the same
        // place whatever tags or marks they wrote.
        ++r_->rd;
        if (r_->counter == r_->piece_counter) {
          r_->eof = true;
          r_->rd = r_->end;
        }
        r_->piece_counter = r_->counter;
        return kNulByte;
      }
      if (r_->raw_text != nullptr) {
        // Script and style content is no text: copied in mode 1, dropped in
        // mode 0, never counted, up to the end tag of its element.
        if (c != '<' || !ends_raw_text()) {
          if (r_->mode == 1) *r_->cur++ = static_cast<char>(c);
          ++r_->rd;
          continue;
        }
        r_->raw_text = nullptr;
      }
      if (c >= 0x80) {
        mark_due();
        const std::size_t n = langiterr(r_->kh->lang, r_->in + r_->rd, r_->end - r_->rd);
        ++r_->counter;
        write(r_->in + r_->rd, n);
        r_->rd += n;
      } else if (c == '<' && begins_tag()) {
        ++r_->rd;
        const int rc = tag();
        if (rc != 0 && rc != kGoOn) return rc;
      } else if (c == '&') {
        if (!r_->html_known) return kFail;
        ++r_->rd;
        const int rc = entity();
        if (rc != 0) return rc;
      } else {
        // Blanks before the HTML tag are not held against the probe.
        if (!r_->html_known && !ascii_blank(c) && ++r_->probe > 32) return kFail;
        mark_due();
        ++r_->counter;
        *r_->cur++ = static_cast<char>(c);
        ++r_->rd;
      }
    }
  }

 private:
  void write(const char* p, std::size_t n) {
    std::memcpy(r_->cur, p, n);
    r_->cur += n;
  }

  // Whether the '<' at the read cursor begins a tag: a letter, '/', '!' or
  // '?' follows it (or nothing is left).  Any other '<' is a character of
  // the text, as browsers read it: "a < b and c > d" or "x<5" lost every
  // word up to the next '>', the words of a following end tag with it.
  bool begins_tag() const {
    if (r_->rd + 1 >= r_->end) return true;
    const auto n = static_cast<unsigned char>(r_->in[r_->rd + 1]);
    return (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '/' || n == '!' || n == '?';
  }

  // Whether the unread input begins with `word` (ASCII case-blind).
  bool starts(const char* word) const { return starts_at(r_->rd, word); }

  // Whether `word` (ASCII case-blind) stands at `at` and a tag name ends
  // after it: a blank, '/', '>' or the end of the input follows.
  bool name_at(std::size_t at, const char* word) const {
    if (!starts_at(at, word)) return false;
    const std::size_t after = at + std::strlen(word);
    if (after >= r_->end) return r_->eof;
    const auto c = static_cast<unsigned char>(r_->in[after]);
    return ascii_blank(c) || c == '/' || c == '>';
  }

  // Whether the '<' at the read cursor begins the end tag of the script or
  // style element being passed over.
  bool ends_raw_text() const { return name_at(r_->rd + 1, r_->raw_text); }

  // Whether the tag after the '<' just read opens an HTML document: an
  // "html" tag (any name that begins so), a document type declaration of
  // HTML, or one of the tags an HTML document may begin with when it leaves
  // out "<html>" (head, body, title).
  bool opens_html() const {
    if (starts("HTML") || name_at(r_->rd, "HEAD") || name_at(r_->rd, "BODY") || name_at(r_->rd, "TITLE")) {
      return true;
    }
    if (!starts("!DOCTYPE")) return false;
    std::size_t at = r_->rd + 8;
    if (at >= r_->end || !ascii_blank(static_cast<unsigned char>(r_->in[at]))) return false;
    while (at < r_->end && ascii_blank(static_cast<unsigned char>(r_->in[at]))) ++at;
    return name_at(at, "HTML");
  }

  // What the tag after the '<' just read is to the text: whether it reads
  // as a blank, and whether it opens a script or style element (the end
  // tag that closes it, else null).
  struct TagKind {
    bool block;
    const char* raw_end;
  };
  TagKind tag_kind() const {
    std::size_t at = r_->rd;
    const bool end_tag = at < r_->end && r_->in[at] == '/';
    if (end_tag) ++at;
    char name[kTagNameMax + 1];
    std::size_t n = 0;
    while (at + n < r_->end && n <= kTagNameMax && ascii_alnum(static_cast<unsigned char>(r_->in[at + n]))) {
      name[n] = static_cast<char>(r_->in[at + n] | 0x20);  // lower case (digits are unchanged)
      ++n;
    }
    if (n == 0 || n > kTagNameMax || !name_at(at + n, "")) return {false, nullptr};
    name[n] = '\0';
    if (!end_tag && std::strcmp(name, "script") == 0) return {false, "/SCRIPT"};
    if (!end_tag && std::strcmp(name, "style") == 0) return {false, "/STYLE"};
    const bool block = std::binary_search(std::begin(kBlockTags), std::end(kBlockTags), name,
                                          [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return {block, nullptr};
  }

  // Whether the unread input holds `word` (ASCII case-blind) at `at`.
  bool starts_at(std::size_t at, const char* word) const {
    const std::size_t n = std::strlen(word);
    if (at > r_->end || r_->end - at < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto a = static_cast<unsigned char>(r_->in[at + i]);
      const auto b = static_cast<unsigned char>(word[i]);
      if (a == b) continue;
      if (a >= 'a' && a <= 'z' && a - 32 == b) continue;
      if (a >= 'A' && a <= 'Z' && a + 32 == b) continue;
      return false;
    }
    return true;
  }

  // Appends a mark when it fits before the output's end with room for the
  // character or entity it stands before (an empty mark writes nothing;
  // one that does not fit is dropped).
  bool append_mark(const char* mark) {
    constexpr std::size_t kAfter = 12;  // the longest entity ("&thetasym;", "&#x10FFFF;") or one character
    const std::size_t n = std::strlen(mark);
    if (n == 0 || n + kAfter > static_cast<std::size_t>(r_->out_end - r_->cur)) return false;
    write(mark, n);
    return true;
  }

  // An empty start mark still owes its end mark; one dropped for room does not.
  void open_mark() {
    if (append_mark(r_->start_mark) || r_->start_mark[0] == '\0') r_->mark_open = true;
  }
  void close_mark() {
    if (r_->mark_open && append_mark(r_->end_mark)) r_->mark_open = false;
  }

  void mark_due() {
    if (r_->mode == 1 && r_->next_mark >= 0 && r_->next_mark <= static_cast<std::int64_t>(r_->counter)) mark();
  }

  // The mark check, run before a character is written.
  void mark() {
    if (r_->in_title || r_->hit >= r_->count || r_->next_mark < 0) return;
    const auto at = static_cast<std::int64_t>(r_->counter);
    if (r_->offsets[r_->hit] == at) {
      open_mark();
      r_->next_mark = static_cast<std::int64_t>(r_->offsets[r_->hit]) + r_->lengths[r_->hit];
      return;
    }
    while (r_->next_mark <= at) {
      if (++r_->hit >= r_->count) break;
      if (r_->offsets[r_->hit] > at) {
        close_mark();
        r_->next_mark = r_->offsets[r_->hit];
        break;
      }
      r_->next_mark = static_cast<std::int64_t>(r_->offsets[r_->hit]) + r_->lengths[r_->hit];
    }
    if (r_->hit >= r_->count) {
      close_mark();
      r_->next_mark = -1;
    }
  }

  // Hits that the title held are skipped once it ends.
  void skip_title_hits() {
    while (r_->next_mark >= 0 && r_->next_mark < static_cast<std::int64_t>(r_->counter)) {
      if (++r_->hit >= r_->count) {
        r_->next_mark = -1;
        break;
      }
      r_->next_mark = r_->offsets[r_->hit];
    }
  }

  // One tag byte through the link rewriter: 0, or kGoOn when the tag is
  // abandoned (copied unchanged from here to its '>').
  int link(unsigned char b) {
    std::size_t n = 0;
    const std::int32_t before = r_->base.state;
    if (drgmlink(&r_->base, b, &n, r_->cur, r_->out_end) != 0) {
      // What the lexer held back of a value goes out first, then this byte
      // and the rest of the tag as they stand.
      r_->raw_tag = true;
      r_->raw_to_gt = true;
      r_->raw_val = is_value_state(before) ? r_->base.value_len : 0;
      r_->pending_byte = b;
      r_->has_pending_byte = true;
      return kGoOn;
    }
    r_->cur += n;
    return 0;
  }

  // Copies an abandoned tag: kGoOn once its '>' is written, kPieceDone when
  // the output is full (the copy goes on in the next piece), kFail.
  int raw_copy() {
    while (r_->raw_val > 0) {
      const std::size_t room = static_cast<std::size_t>(r_->out_end - r_->cur);
      if (room == 0) return kPieceDone;
      const std::size_t done = r_->base.value_len - r_->raw_val;
      const std::size_t n = std::min(room, r_->raw_val);
      write(r_->base.value + done, n);
      r_->raw_val -= n;
    }
    if (!r_->raw_to_gt) return finish_raw();
    if (r_->has_pending_byte) {
      if (r_->cur >= r_->out_end) return kPieceDone;
      r_->has_pending_byte = false;
      *r_->cur++ = static_cast<char>(r_->pending_byte);
      if (closes_tag(r_->pending_byte)) {
        open_raw_text();
        return finish_raw();
      }
      r_->tag_last = r_->pending_byte;
    }
    for (;;) {
      if (r_->rd >= r_->end) {
        if (r_->eof) return finish_raw();
        if (refill() != 0) return kFail;
        continue;
      }
      if (r_->cur >= r_->out_end) return kPieceDone;
      const char c = r_->in[r_->rd++];
      *r_->cur++ = c;
      if (closes_tag(static_cast<unsigned char>(c))) {
        open_raw_text();
        return finish_raw();
      }
      r_->tag_last = static_cast<unsigned char>(c);
    }
  }

  // Whether byte c, just taken from the tag being read, is the '>' that
  // ends it.  A tag ends at its first '>', a comment "<!--" only at "-->"
  // or "--!>" (or at once, "<!-->" and "<!--->", empty comments), as
  // browsers read it: a page's commented-out markup ("<!-- <h3>D</h3> -->")
  // and notes are no text.  Each byte of the tag is taken here once.
  bool closes_tag(unsigned char c) {
    if (!r_->in_comment) return c == '>';
    std::int32_t& d = r_->dashes;
    if (c == '>' && (d >= 2 || d == kDrgmCommentBang)) {
      r_->in_comment = false;
      return true;
    }
    if (c == '-') {
      d = d == kDrgmCommentBang ? 1 : d + 1;
    } else {
      d = c == '!' && d >= 2 ? kDrgmCommentBang : 0;
    }
    return false;
  }

  int finish_raw() {
    r_->raw_tag = false;
    r_->raw_to_gt = true;
    drgmbase(&r_->base, r_->kh, r_->base.url);
    return kGoOn;
  }

  // Entered after '<'.
  int tag() {
    const bool m1 = r_->mode == 1;
    // A hit that has ended is closed before the tag rather than after it,
    // so that the marks nest with the document's own tags.
    if (m1 && r_->mark_open && r_->next_mark >= 0 && r_->next_mark <= static_cast<std::int64_t>(r_->counter)) mark();
    // A tag the rewriter gives up (r_->raw_tag) is copied as it stands up
    // to its '>', but it is read here as in mode 0, so that it counts
    // alike and the probe judges it alike.
    bool abandoned = m1 && link('<') != 0;
    if (r_->end - r_->rd <= kLook && !r_->eof && refill() != 0) return kFail;
    r_->in_comment = starts("!--");
    r_->dashes = 0;
    if (!r_->html_known && opens_html()) r_->html_known = true;
    if (m1) {
      if (!r_->in_title && starts("TITLE")) {
        r_->in_title = true;
      } else if (r_->in_title && starts("/TITLE")) {
        r_->in_title = false;
        skip_title_hits();
      }
    }
    // A tag of an element that breaks the text (a paragraph, a cell, a
    // line break ...) is one blank of the plain text and one counted
    // character in both modes, so that the words on either side stay apart.
    const TagKind kind = tag_kind();
    if (kind.block) {
      ++r_->counter;
      if (!m1) *r_->cur++ = ' ';
    }
    r_->raw_open = kind.raw_end;
    r_->tag_last = 0;
    // A declaration, a comment or a processing instruction (an XML
    // declaration) is not held against the probe.
    const bool comment = r_->rd < r_->end && (r_->in[r_->rd] == '!' || r_->in[r_->rd] == '?');
    if (!abandoned) {
      for (;;) {
        if (r_->rd >= r_->end) {
          if (r_->eof) break;
          if (refill() != 0) return kFail;
          continue;
        }
        const char c = r_->in[r_->rd++];
        if (m1 && link(static_cast<unsigned char>(c)) != 0) {
          abandoned = true;
          break;
        }
        if (closes_tag(static_cast<unsigned char>(c))) {
          if (m1) end_of_tag();
          open_raw_text();
          break;
        }
        r_->tag_last = static_cast<unsigned char>(c);
      }
    }
    if (!r_->html_known && !comment) return kFail;
    return abandoned ? kGoOn : 0;
  }

  // The tag read has ended at its '>': a script or style start tag (not
  // one closed in itself, "<script ... />") begins the content passed over.
  void open_raw_text() {
    if (r_->raw_open != nullptr && r_->tag_last != '/') r_->raw_text = r_->raw_open;
    r_->raw_open = nullptr;
  }

  // The tag has ended at its first '>'; a lexer still inside a quoted value
  // (a '>' within quotes) holds bytes it has not written: they go out, and
  // the lexer starts afresh, so that no later tag is swallowed into the value.
  void end_of_tag() {
    const std::int32_t s = r_->base.state;
    if (s == 0) return;
    if (s == 16 || s == 17) {
      r_->raw_tag = true;
      r_->raw_to_gt = false;
      r_->raw_val = r_->base.value_len;
      r_->has_pending_byte = false;
      return;
    }
    drgmbase(&r_->base, r_->kh, r_->base.url);
  }

  // Entered after '&'.  A named entity of HTML 4 (its name, with or
  // without the ';'), one of "amp", "lt", "gt" and "quot" in any case at
  // the start of a longer name, or a number ("&#" and up to seven decimal
  // digits, or "&#x" and up to six hexadecimal ones) is one character:
  // mode 0 writes it in the session set, mode 1 copies the entity; both
  // count one.  Any other '&' is a character of the text, as a reader sees
  // it: both modes write and count it, and the text after it is read as
  // text ("AT&T" stays two words to the lexer, not "ATT").
  int entity() {
    static constexpr struct {
      const char* name;
      char ch;
    } kLegacy[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};
    const bool m1 = r_->mode == 1;
    std::size_t len = 0;  // bytes of the entity after the '&', without its ';'
    std::uint32_t cp = 0;
    std::size_t run = 0;
    while (run <= kEntityMax && r_->rd + run < r_->end && ascii_alnum(static_cast<unsigned char>(r_->in[r_->rd + run])))
      ++run;
    if (run > 0 && run <= kEntityMax) cp = entity_cp(r_->in + r_->rd, run);
    if (cp != 0) {
      len = run;
    } else {
      for (const auto& e : kLegacy) {
        if (starts(e.name)) {
          len = std::strlen(e.name);
          cp = static_cast<unsigned char>(e.ch);
          break;
        }
      }
    }
    const bool numeric = len == 0 && r_->rd < r_->end && r_->in[r_->rd] == '#';
    if (numeric) {
      const char* p = r_->in + r_->rd + 1;
      const std::size_t left = r_->end - r_->rd - 1;
      std::size_t digits = 0;
      if (left >= 2 && (p[0] == 'x' || p[0] == 'X') && hex(p[1]) >= 0) {
        while (digits < 6 && 1 + digits < left && hex(p[1 + digits]) >= 0) cp = cp * 16 + hex(p[1 + digits++]);
        len = 2 + digits;
      } else {
        while (digits < 7 && digits < left && p[digits] >= '0' && p[digits] <= '9') cp = cp * 10 + (p[digits++] - '0');
        len = 1 + digits;
      }
    }
    if (len == 0) {
      mark_due();
      ++r_->counter;
      *r_->cur++ = '&';
      return 0;
    }
    const bool semicolon = r_->rd + len < r_->end && r_->in[r_->rd + len] == ';';
    // A soft hyphen or a zero-width character shows nothing between the
    // letters around it, which a reader reads as one word ("hy&shy;phen"):
    // no character in either mode (mode 1 copies the entity uncounted).
    const bool invisible = cp == 0xAD || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF;
    // A mark due at the entity's character goes before the whole entity.
    if (m1 && !invisible && r_->next_mark == static_cast<std::int64_t>(r_->counter)) mark();
    if (m1) {
      // Room is kept after the output limit (and after a mark) for the
      // longest entity, "&thetasym;" or "&#1114111;".
      if (len + 2 > static_cast<std::size_t>(r_->out_end - r_->cur)) return kFail;
      *r_->cur++ = '&';
      write(r_->in + r_->rd, len + (semicolon ? 1 : 0));
    } else if (!invisible) {
      character(cp);
    }
    r_->rd += len + (semicolon ? 1 : 0);
    if (!invisible) ++r_->counter;
    return 0;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Writes the character of code point `v` in the session set: a no-break
  // space, no character (0, a surrogate, beyond U+10FFFF) and a character
  // the set lacks are one blank.
  void character(std::uint32_t v) {
    if (v == 0 || v == 0xA0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
      *r_->cur++ = ' ';
      return;
    }
    if (v < 0x80) {
      *r_->cur++ = static_cast<char>(v);
      return;
    }
    const lang::Charset* cs = langcsget(r_->kh->lang);
    if (cs == nullptr || cs->id == 1) {  // US7ASCII
      *r_->cur++ = ' ';
      return;
    }
    if (cs->id == 2) {  // WE8ISO8859P1 holds the first 256 code points and no other
      *r_->cur++ = v < 0x100 ? static_cast<char>(v) : ' ';
      return;
    }
    char utf8[4];
    std::size_t n = 0;
    if (v < 0x800) {
      utf8[n++] = static_cast<char>(0xC0 | (v >> 6));
    } else if (v < 0x10000) {
      utf8[n++] = static_cast<char>(0xE0 | (v >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    } else {
      utf8[n++] = static_cast<char>(0xF0 | (v >> 18));
      utf8[n++] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    }
    utf8[n++] = static_cast<char>(0x80 | (v & 0x3F));
    if (cs->encoding == lang::Encoding::utf8) {
      write(utf8, n);
      return;
    }
    char outb[8];
    lang::Area area{};
    const int got = langconvert(outb, sizeof outb, cs, utf8, n, langcsfind("UTF8"), &area);
    if (got <= 0 || (got == 1 && outb[0] == '?')) {
      *r_->cur++ = ' ';
      return;
    }
    write(outb, static_cast<std::size_t>(got));
  }

  DrgmRenderer* r_;
};

// Splits the rest of a URL after its scheme.
int split_rest(const char* p, std::size_t n, DrgmUrl* u) {
  const char* hash = static_cast<const char*>(std::memchr(p, '#', n));
  if (hash != nullptr) {
    put(u->fragment, hash + 1, static_cast<std::size_t>(p + n - hash - 1));
    n = static_cast<std::size_t>(hash - p);
  }
  if (n >= 2 && p[0] == '/' && p[1] == '/') {
    p += 2;
    n -= 2;
    const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
    const std::size_t hl = slash ? static_cast<std::size_t>(slash - p) : n;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', hl));
    if (colon != nullptr) {
      const std::size_t pl = static_cast<std::size_t>(p + hl - colon - 1);
      if (pl > 9) return 1;
      u->port = static_cast<std::int32_t>(decimal(colon + 1, pl));
      put(u->host, p, static_cast<std::size_t>(colon - p));
    } else {
      put(u->host, p, hl);
    }
    p += hl;
    n -= hl;
  }
  if (n == 0) {
    put(u->path, "/", 1);
  } else {
    put(u->path, p, n);
  }
  return 0;
}

// Cleans a joined path once: the first "/./" becomes "/", then the first
// "/../" goes with the segment before it ("/.." alone at the start).
void clean_path(char* path) {
  if (char* dot = std::strstr(path, "/./"); dot != nullptr) std::memmove(dot, dot + 2, std::strlen(dot + 2) + 1);
  char* up = std::strstr(path, "/../");
  if (up == nullptr) return;
  if (up == path) {
    std::memmove(path, path + 3, std::strlen(path + 3) + 1);
    return;
  }
  char* seg = up - 1;
  while (seg > path && *seg != '/') --seg;
  std::memmove(seg, up + 3, std::strlen(up + 3) + 1);
}

}  // namespace

void drgmseturl(DrgmCurrentUrl reader) { g_url_reader.store(reader); }

DrgmRenderer* drgmcreate(KernelHandle* kh, std::size_t size) {
  auto* r = new (std::nothrow) DrgmRenderer{};
  if (r == nullptr) return nullptr;
  r->kh = kh;
  r->in = new (std::nothrow) char[kDrgmBufSize];
  r->out = new (std::nothrow) char[size];
  if (r->in == nullptr || r->out == nullptr || size <= kDrgmMargin) {
    drgmfree(r);
    return nullptr;
  }
  r->size = size;
  r->cur = r->out;
  r->limit = r->out + size - kDrgmMargin;
  r->out_end = r->out + size;
  return r;
}

void drgmfree(DrgmRenderer* r) {
  if (r == nullptr) return;
  delete[] r->out;
  delete[] r->in;
  delete r;
}

DrgmRenderer* drgcopen(KernelHandle* kh) { return drgmcreate(kh, kDrgmBufSize); }

void drgcclose(DrgmRenderer* r) { drgmfree(r); }

namespace {

int render(DrgmRenderer* r, std::int32_t mode, Druvf* input, Druvf* output, bool html_known,
           const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count,
           const char* start, const char* end) {
  if (drgmstart(r, mode, input, html_known, offsets, lengths, strengths, count, start, end) != 0) return 1;
  int rc = 0;
  for (;;) {
    const char* piece = nullptr;
    const std::int32_t n = drgmnext(r, &piece);
    if (n < 0 || static_cast<std::size_t>(n) > kDrgmBufSize) {
      rc = 1;
      break;
    }
    if (n == 0) break;
    if (drgmwrite(r, output, piece, n) != n) {
      rc = 1;
      break;
    }
  }
  drgmend(r, input);
  return rc;
}

}  // namespace

int drgctext(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known) {
  return render(r, 0, input, output, html_known, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

int drgcmark(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known, const std::int32_t* offsets,
             const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
             const char* end) {
  return render(r, 1, input, output, html_known, offsets, lengths, strengths, count,
                start != nullptr ? start : kDrgmStartMark, end != nullptr ? end : kDrgmEndMark);
}

int drgmstart(DrgmRenderer* r, std::int32_t mode, Druvf* input, bool html_known, const std::int32_t* offsets,
              const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
              const char* end) {
  if (r == nullptr || r->in == nullptr || r->out == nullptr || input == nullptr) return 1;
  r->mode = mode;
  r->offsets = offsets;
  r->lengths = lengths;
  r->strengths = strengths;
  r->count = (offsets != nullptr && lengths != nullptr && count > 0) ? count : 0;
  r->hit = 0;
  r->next_mark = (mode == 1 && r->count > 0) ? offsets[0] : 0;
  r->html_known = html_known;
  r->rd = 0;
  r->end = 0;
  r->cur = r->out;
  r->eof = false;
  r->in_title = false;
  r->at_start = true;
  r->raw_text = nullptr;
  r->raw_open = nullptr;
  r->tag_last = 0;
  r->in_comment = false;
  r->dashes = 0;
  r->raw_tag = false;
  r->raw_to_gt = true;
  r->raw_val = 0;
  r->has_pending_byte = false;
  r->mark_open = false;
  r->counter = 1;
  r->piece_counter = 1;
  r->probe = 0;
  r->start_mark = start != nullptr ? start : "";
  r->end_mark = end != nullptr ? end : "";
  r->input = input;
  const char* url = nullptr;
  if (DrgmCurrentUrl reader = g_url_reader.load(); reader != nullptr && input->source.read != nullptr) {
    url = reader(input->source.object);
  }
  r->has_base = drgmbase(&r->base, r->kh, url) != nullptr;
  if (!r->has_base) drgmbase(&r->base, r->kh, nullptr);
  r->ready = true;
  return druvfseek(input, 0, 0) < 0 ? 1 : 0;
}

std::int32_t drgmnext(DrgmRenderer* r, const char** piece) {
  if (r == nullptr || !r->ready) return -1;
  *piece = r->out;
  r->cur = r->out;
  Parser p(r);
  for (;;) {
    if (r->rd >= r->end && !r->raw_tag) {
      if (r->eof) return 0;
      if (p.refill() != 0) return -1;
      if (r->rd >= r->end) {
        if (r->eof) return 0;
        continue;
      }
    }
    const int rc = p.chunk();
    if (rc == kFail) return -1;
    if (rc == kRefill) {
      if (p.refill() != 0) return -1;
      continue;
    }
    const auto n = static_cast<std::int32_t>(r->cur - r->out);
    if (n > 0) return n;
    if (r->eof && r->rd >= r->end && !r->raw_tag) return 0;
  }
}

int drgmwrite(DrgmRenderer*, Druvf* output, const char* bytes, std::int32_t len) {
  return druvfwrite(output, bytes, len);
}

int drgmend(DrgmRenderer* r, Druvf*) {
  r->input = nullptr;
  r->ready = false;
  return 0;
}

namespace {
// What a tag byte lets out once the lexer has taken it: a value that the
// byte ends (resolved when it is a link), then the byte itself.
int link_out(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit);
}  // namespace

DrgmBase* drgmbase(DrgmBase* rec, KernelHandle* kh, const char* url) {
  rec->kh = kh;
  if (url != nullptr && url != rec->url) {
    if (std::strlen(url) > kDrgmMaxBase) return nullptr;
    langcopy(kh != nullptr ? kh->lang : nullptr, rec->url, sizeof rec->url, url);
  } else if (url == nullptr) {
    rec->url[0] = '\0';
  }
  rec->prev = 0;
  rec->state = 0;
  rec->name[0] = '\0';
  rec->name_len = 0;
  rec->value[0] = '\0';
  rec->value_len = 0;
  return rec;
}

int drgmlink(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit) {
  *count = 0;
  if (cursor >= limit) return 1;
  if (b->url[0] == '\0') {
    *cursor = static_cast<char>(byte);
    *count = 1;
    return 0;
  }
  b->prev = b->state;
  b->state = kNext[b->state][tag_class(byte)];
  const std::int32_t s = b->state;
  const bool changed = s != b->prev;
  auto append = [](char* field, std::size_t* len, unsigned char c) {
    if (*len > kDrgmMaxAttr) return false;
    field[(*len)++] = static_cast<char>(c);
    field[*len] = '\0';
    return true;
  };
  // Entering state 13 empties the attribute name, but only once a value
  // that the same byte ends (a closing quote) has been written against it.
  const bool clear_name = s == 13;
  if (s == 14) {
    if (!append(b->name, &b->name_len, byte)) return 1;
  } else if (s == 16 || s == 17) {
    if (changed) {
      b->value_len = 0;
      b->value[0] = '\0';
    } else if (!append(b->value, &b->value_len, byte)) {
      return 1;
    }
  } else if (s == 18) {
    if (changed) {
      b->value_len = 0;
      b->value[0] = '\0';
    }
    if (!append(b->value, &b->value_len, byte)) return 1;
  }
  if (((s == 16 || s == 17) && !changed) || s == 18) return 0;
  const int rc = link_out(b, byte, count, cursor, limit);
  if (clear_name) {
    b->name_len = 0;
    b->name[0] = '\0';
  }
  return rc;
}

namespace {

int link_out(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit) {
  if (is_value_state(b->prev) && b->state != b->prev) {
    const bool linkattr = langeq2(b->kh->lang, b->name, "src") || langeq2(b->kh->lang, b->name, "href") ||
                          langeq2(b->kh->lang, b->name, "action") || langeq2(b->kh->lang, b->name, "background");
    std::size_t n = 0;
    if (linkattr) {
      if (drgmpath(b->kh, b->url, b->value, &n, cursor, limit) != 0) return 1;
    } else {
      n = b->value_len;
      if (n >= static_cast<std::size_t>(limit - cursor)) return 1;
      std::memcpy(cursor, b->value, n);
    }
    if (cursor + n >= limit) return 1;
    cursor[n] = static_cast<char>(byte);
    *count = n + 1;
    return 0;
  }
  *cursor = static_cast<char>(byte);
  *count = 1;
  return 0;
}

}  // namespace

int drgmurl(KernelHandle* kh, const char* url, DrgmUrl* parts) {
  parts->scheme[0] = parts->host[0] = parts->path[0] = parts->fragment[0] = '\0';
  parts->port = -1;
  const char* p = url != nullptr ? url : "";
  std::size_t n = std::strlen(p);
  while (n > 0 && blank(*p)) ++p, --n;
  while (n > 0 && blank(p[n - 1])) --n;
  if (n >= 4 && langncmp(kh != nullptr ? kh->lang : nullptr, p, "url:", 4) == 0) p += 4, n -= 4;
  if (n >= kDrgmField) return 1;
  const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
  const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
  if (colon != nullptr && (slash == nullptr || colon < slash)) {
    put(parts->scheme, p, static_cast<std::size_t>(colon - p));
    n -= static_cast<std::size_t>(colon + 1 - p);
    p = colon + 1;
  }
  return split_rest(p, n, parts);
}

int drgmpath(KernelHandle* kh, const char* base, const char* link, std::size_t* len, char* cursor, const char* limit) {
  *len = 0;
  DrgmUrl b;
  DrgmUrl l;
  if (drgmurl(kh, base, &b) != 0 || drgmurl(kh, link, &l) != 0) return 1;
  char path[3 * kDrgmField];
  if (l.scheme[0] == '\0') {
    std::memcpy(l.scheme, b.scheme, sizeof l.scheme);
    if (l.host[0] == '\0') std::memcpy(l.host, b.host, sizeof l.host);
    if (l.port == -1) l.port = b.port;
    if (l.path[0] != '/') {
      // The base's directory (up to its last slash), then the link's path.
      const char* last = std::strrchr(b.path, '/');
      const int keep = last != nullptr ? static_cast<int>(last - b.path) : 0;
      std::snprintf(path, sizeof path, "%.*s/%s", keep, b.path, l.path);
      clean_path(path);
    } else {
      std::snprintf(path, sizeof path, "%s", l.path);
    }
  } else {
    std::snprintf(path, sizeof path, "%s", l.path);
  }
  if (l.port > 100000 || l.port < -100000) return 1;
  const std::size_t need =
      std::strlen(l.scheme) + std::strlen(l.host) + std::strlen(path) + std::strlen(l.fragment) + 12;
  if (cursor >= limit || need > static_cast<std::size_t>(limit - cursor)) return 1;
  char* w = cursor;
  auto put_text = [&w](const char* s) {
    const std::size_t k = std::strlen(s);
    std::memcpy(w, s, k);
    w += k;
  };
  put_text(l.scheme);
  put_text(":");
  if (l.host[0] != '\0') {
    put_text("//");
    put_text(l.host);
    if (l.port != -1) {
      char num[16];
      std::snprintf(num, sizeof num, ":%d", l.port);
      put_text(num);
    }
  }
  put_text(path);
  if (l.fragment[0] != '\0') {
    put_text("#");
    put_text(l.fragment);
  }
  *len = static_cast<std::size_t>(w - cursor);
  return 0;
}
