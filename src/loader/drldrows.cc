// The row job of the loader: reads the load file row by row into the row
// buffer and sends full batches to the table by array insert.
//
// A load file is a sequence of rows:
//
//   <TEXTSTART: ID=1, TITLE='Moby Dick'>
//   ...the LONG value: every line up to the closing tag, newlines kept...
//   <TEXTEND>
//
// With -separate the value is one line naming a file whose whole content is
// the value.  Columns that the header does not name stay null.
//
// Errors come in two sizes.  A row-level problem (unknown column, missing
// "=", bad value, value too long) marks the row: it is not sent, 11509 with
// the line and the specific entry are printed at the next header, and the
// load goes on.  A load-level problem (end of file inside a row, LONG value
// too long or unreadable, a database failure other than a refused batch)
// ends the load with 11514 and its line.  A batch that the database refuses
// with return code 1 (a duplicate key) is rolled back alone by the row
// buffer, each of its rows reported with 11509, and the load goes on; the
// count of inserted rows counts only batches that went in.
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/drze.h"
#include "kernel/drzgt.h"
#include "kernel/drzgtmem.h"
#include "loader/drld.h"

// Row states of drldrows.
enum DrldRowState {
  kDrldRowHeader = 0,  // looking for "<" TEXTSTART ":"
  kDrldRowPairs = 1,   // column=value pairs up to ">"
  kDrldRowValue = 2,   // the LONG value
  kDrldRowClose = 3,   // TEXTEND ">"
  kDrldRowEnd = 4,     // the end of the file
};

void drldnullrow(DrldJob* job) {
  DrzeBuffer* rb = job->rowbuf;
  const std::int32_t row = rb->filled;
  for (std::int32_t c = 0; c < rb->columns; ++c) rb->indicators[c][row] = -1;
}

int drldcolumnat(const DrldJob* job, const char* name, std::int32_t len, std::int32_t* index) {
  for (std::int32_t c = 0; c < job->ncols; ++c) {
    const char* col = job->colnames[c] + 1;  // past the ':'
    if (std::strlen(col) == static_cast<std::size_t>(len) &&
        std::memcmp(col, name, static_cast<std::size_t>(len)) == 0) {
      *index = c;
      return 0;
    }
  }
  return 1;
}

int drldcolumn(DrldJob* job, const DrzgtNode* node, std::int32_t* index) {
  if (node == nullptr) return 1;
  return drldcolumnat(job, node->text, node->length, index);
}

// Pushes `number` (kind 2) with the line count as its argument.  Answers 1.
static int drldpushline(KernelHandle* kh, DrldJob* job, int number) {
  return druepush(kh, 0, number, plat::kKindError, {plat::arg_i32p(&job->lines)});
}

// Pushes 11505: a LONG value does not fit the `cap` bytes of its slot.
// Answers 1.
static int drldlongfull(KernelHandle* kh, DrldJob* job, std::int32_t cap) {
  return druepush(kh, 0, kDrldErrLongTooLong, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_int(cap)});
}

// Reads one line of the input file into the piece buffer (at most `size`
// bytes), keeping the line count and the line-start flag.  0; 2 at the end
// of the file; 1 on a read error.  *atstart tells whether the bytes begin a
// line (a line longer than the buffer comes in several reads).
static int drldreadline(KernelHandle* kh, DrldJob* job, std::size_t size, bool* atstart) {
  std::size_t n = 0;
  const int rc = drldgets(kh, job, job->piece, size, &n);
  if (rc != 0) return rc;
  *atstart = job->linestart;
  if (job->linestart) {
    ++job->lines;
    job->linelen = 0;
  }
  const bool newline = n > 0 && job->piece[n - 1] == '\n';
  job->linelen += static_cast<std::int32_t>(newline ? n - 1 : n);  // the line reader goes on from here
  job->linestart = newline || job->ineof;
  job->piece[n] = '\0';
  job->piecelen = static_cast<std::int32_t>(n);
  return 0;
}

// Reports a failed read of the load file inside a row: the end of the
// file there is 11500 (the row was never closed), anything else 11503.
// Answers 1.
static int drldreadfail(KernelHandle* kh, DrldJob* job, int rc) {
  if (rc == 2) return drldpushline(kh, job, kDrldErrEofInRow);
  return druepush(kh, 0, kDrldErrRead, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_text(job->file)});
}

// True for the bytes the scanner passes over as white space.
static bool drldspace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// True when text[0..room) begins with the upper-case word `tag`, in any
// case.
static bool drldtagword(const char* text, std::size_t room, const char* tag) {
  const std::size_t n = std::strlen(tag);
  if (room < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] != tag[i] && text[i] != tag[i] + ('a' - 'A')) return false;
  return true;
}

// True when the line text[0..len) may begin with the closing tag.  The
// scanner must find "<" first, so only a line whose first visible
// character is '<' (not "<<", which is another token) or the opener of a
// block comment can; every other line is value text at once.  A line
// comment ("--") runs to the end of the line, and any other '-' or '/' is
// a token of its own (or one the scanner refuses), never "<".  A NUL byte
// is no white space here.
static bool drldmaybetag(const char* text, std::size_t len) {
  std::size_t i = 0;
  while (i < len && drldspace(text[i])) ++i;
  if (i >= len) return false;
  const char next = i + 1 < len ? text[i + 1] : '\0';
  return (text[i] == '<' && next != '<') || (text[i] == '/' && next == '*');
}

// True when the piece buffer's line begins with "<" TEXTEND; the job's
// scanner is then left on TEXTEND over it.  Any other line, also one the
// scanner cannot read, answers false and leaves nothing behind, not even
// the scanner's complaint on the error stack: such a line is simply part
// of the value.
static bool drldisend(KernelHandle* kh, DrldJob* job) {
  if (!drldmaybetag(job->piece, static_cast<std::size_t>(job->piecelen))) return false;
  const char* p = job->piece;
  while (drldspace(*p)) ++p;
  // The usual closing line, "<TEXTEND>" alone, is read here without a
  // scanner: the scanner would find the same three tokens and nothing else.
  if (*p == '<') {
    const char* q = p + 1;
    while (drldspace(*q)) ++q;
    if (drldtagword(q, strnlen(q, 7), "TEXTEND")) {
      q += 7;
      while (drldspace(*q)) ++q;
      if (*q == '>') {
        ++q;
        while (drldspace(*q)) ++q;
        if (static_cast<std::int32_t>(q - job->piece) >= job->piecelen) {
          job->closed = true;
          return true;
        }
      }
    }
  }

  const int before = druecount(kh);
  int tok = 0;
  const bool end = drldtokopen(kh, drldpolicy(job), &job->scanner, job->piece, job->piecelen) == 0 &&
                   drldtoknext(kh, job->scanner, &tok) == 0 && tok == kDrzgtTokLess &&
                   drldtoknext(kh, job->scanner, &tok) == 0 && tok == drldpolicy(job)->textend;
  while (druecount(kh) > before) kh->errors->remove_newest();
  return end;
}

// One line of the value read through the piece buffer: the closing tag
// ends the value (*done), any other line is appended.  0, or 1 with the
// error pushed.
static int drldvalueline(KernelHandle* kh, DrldJob* job, char* value, std::int32_t cap, std::int32_t* len, bool* done) {
  bool atstart = false;
  const int rc = drldreadline(kh, job, static_cast<std::size_t>(job->usable), &atstart);
  if (rc != 0) return drldreadfail(kh, job, rc);
  if (atstart && drldisend(kh, job)) {
    *done = true;
    return 0;
  }
  if (job->piecelen > cap - *len) return drldlongfull(kh, job, cap);
  std::memcpy(value + *len, job->piece, static_cast<std::size_t>(job->piecelen));
  *len += job->piecelen;
  return 0;
}

// Reads the value inline: every line up to "<" TEXTEND, each with its
// newline.  *len receives the value's length.
//
// A whole line of the input block that cannot be the closing tag goes
// straight from the block into the slot (a CR before its newline
// dropped), which is nearly every line; a line that may be the tag, or
// that runs past the block, goes through the piece buffer, where the tag
// is recognised.  Both give the same bytes and count the same lines.
static int drldinline(KernelHandle* kh, DrldJob* job, char* value, std::int32_t cap, std::int32_t* len) {
  for (;;) {
    if (job->linestart) {
      const char* from = job->inbuf + job->inpos;
      const auto avail = static_cast<std::size_t>(job->inlen - job->inpos);
      const char* nl = static_cast<const char*>(std::memchr(from, '\n', avail));
      if (nl != nullptr) {
        const auto n = static_cast<std::size_t>(nl - from) + 1;
        if (!drldmaybetag(from, n)) {
          ++job->lines;
          job->inpos += static_cast<std::int32_t>(n);
          const bool cr = n >= 2 && nl[-1] == '\r';
          const auto take = static_cast<std::int32_t>(cr ? n - 1 : n);
          if (take > cap - *len) return drldlongfull(kh, job, cap);
          std::memcpy(value + *len, from, static_cast<std::size_t>(take));
          *len += take;
          value[*len - 1] = '\n';
          continue;
        }
      }
    }
    bool done = false;
    if (drldvalueline(kh, job, value, cap, len, &done) != 0) return 1;
    if (done) return 0;
  }
}

// Reads the value from the file named on the next line, then the line of
// the closing tag, which must begin with "<" TEXTEND.  A name longer than
// its buffer (kDrldValueName bytes) is refused: cut, it would name
// another file, whose content would be loaded in its place.
static int drldseparate(KernelHandle* kh, DrldJob* job, char* value, std::int32_t cap, std::int32_t* len) {
  bool atstart = false;
  int rc = drldreadline(kh, job, kDrldValueName + 1, &atstart);
  if (rc != 0) return drldreadfail(kh, job, rc);
  char* name = job->piece;
  std::int32_t n = job->piecelen;
  const bool whole = n > 0 && name[n - 1] == '\n';
  if (whole) name[--n] = '\0';
  if (n > 0 && name[n - 1] == '\r') name[--n] = '\0';
  if ((!whole && !job->ineof) || static_cast<std::size_t>(n) > kDrldValueName)
    return druepush(kh, 0, kDrldErrValueName, plat::kKindError,
                    {plat::arg_i32p(&job->lines), plat::arg_int(static_cast<std::int32_t>(kDrldValueName))});

  plat::File* f = nullptr;
  if (dracnfopen(kh, nullptr, 0, name, kDracnRead, 1, 0, 1080, 1, &f) != 0)
    return drldpushline(kh, job, kDrldErrSeparate);
  // The file is read raw, so LONG RAW values arrive byte for byte.  A
  // full slot is asked for one byte more: a file that fills it exactly
  // fits, as an inline value of that length does.
  for (;;) {
    const bool full = *len >= cap;
    char more = 0;
    std::size_t got = 0;
    rc = full ? dracnfread(kh, f, &more, 1, &got)
              : dracnfread(kh, f, value + *len, static_cast<std::size_t>(cap - *len), &got);
    if (rc == 2) break;
    if (rc != 0) {
      dracnfclose(kh, f);
      return druepush(kh, 0, kDrldErrRead, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_text(name)});
    }
    if (full) {
      dracnfclose(kh, f);
      return drldlongfull(kh, job, cap);
    }
    *len += static_cast<std::int32_t>(got);
  }
  dracnfclose(kh, f);

  rc = drldreadline(kh, job, static_cast<std::size_t>(job->usable), &atstart);
  if (rc != 0) return drldreadfail(kh, job, rc);
  int tok = 0;
  if (drldtokopen(kh, drldpolicy(job), &job->scanner, job->piece, job->piecelen) != 0 ||
      drldtoknext(kh, job->scanner, &tok) != 0)
    return 1;
  if (tok == kDrzgtTokLess && drldtoknext(kh, job->scanner, &tok) != 0) return 1;
  // Anything but the closing tag here would make the next rows vanish
  // into this one while the reader looks for it.
  if (tok != drldpolicy(job)->textend) return drldpushline(kh, job, kDrldErrBadHeader);
  return 0;
}

// drldlong: the slot of the current row is a 4-byte length followed by at
// most longsize - 4 bytes of value:
//
//   [ length (int32) | value bytes ........................ ]
//   <------------------- job->longsize bytes -------------->
int drldlong(KernelHandle* kh, DrldJob* job) {
  DrzeBuffer* rb = job->rowbuf;
  const std::int32_t row = rb->filled;
  char* slot = reinterpret_cast<char*>(rb->data[job->longcol]) +
               static_cast<std::size_t>(row) * static_cast<std::size_t>(job->longsize);
  const std::int32_t cap = job->longsize - 4;

  std::int32_t len = 0;
  const int rc = job->separate ? drldseparate(kh, job, slot + 4, cap, &len) : drldinline(kh, job, slot + 4, cap, &len);
  if (rc != 0) return 1;
  std::memcpy(slot, &len, sizeof len);
  if (rb->sizes[job->longcol] != -1) rb->lengths[job->longcol][row] = static_cast<std::uint16_t>(len + 4);
  rb->indicators[job->longcol][row] = 0;
  return 0;
}

// Commits the rows sent so far.  A commit that fails takes back what it
// was to make lasting: the transaction is rolled back, so that no later
// commit (the log-off's) writes some of it, and the rows since the last
// commit no longer count.  0, or 1 with the database's message pushed.
static int drldcommit(KernelHandle* kh, DrldJob* job) {
  if (vcicommit(&kh->lda) == 0) {
    job->committed = job->rows;
    return 0;
  }
  druedb(kh, kh->lda.return_code);
  vcirollback(&kh->lda);
  job->rows = job->committed;
  return 1;
}

// Sends the rows of the row buffer.  During the file (`final` false) a
// commit follows when the interval says so.  0 when the batch went in or
// was refused with return code 1 (reported and dropped); 1 ends the load.
static int drldsend(KernelHandle* kh, DrldJob* job, bool final) {
  DrzeBuffer* rb = job->rowbuf;
  std::int32_t inbatch = rb->filled;
  if (job->verbose) dracnprint(kh, nullptr, "Inserting %(1)s Row(s)\n", {plat::arg_i32p(&inbatch)});
  if (drzeinsert(kh, job->cursor, rb) == 0) {
    job->rows += inbatch;
    if (!final && (job->commit == 0 || job->rows % job->commit == 0)) {
      if (job->verbose) dracnprint(kh, nullptr, "Committing\n");
      if (drldcommit(kh, job) != 0) return 1;
    }
    return 0;
  }
  if (job->cursor->return_code != 1) return 1;
  drueprint(kh);
  drueclear(kh);
  // Every row of the batch is out, and each is named: one 11509 for a
  // batch of seven left six rows dropped without a word.
  for (std::int32_t r = 0; r < inbatch; ++r)
    druepush(kh, 0, kDrldErrRowRefused, plat::kKindError, {plat::arg_i32p(&job->rowlines[r])});
  rb->filled = 0;
  return 0;
}

// Copies the current value token into column `col` of the current row, or
// marks the row when it does not fit with its terminating NUL.  A value
// holding a NUL byte is refused as a bad value: bound as text it would be
// cut where the NUL stands.
static void drldvalue(KernelHandle* kh, DrldJob* job, std::int32_t col, bool* marked) {
  DrzeBuffer* rb = job->rowbuf;
  const std::int32_t row = rb->filled;
  const std::size_t size = static_cast<std::size_t>(rb->sizes[col]);
  const std::size_t len = job->scanner->length;
  if (std::memchr(job->scanner->token, '\0', len) != nullptr) {
    drldpushline(kh, job, kDrldErrRowRefused);
    drldpushline(kh, job, kDrldErrBadValue);
    *marked = true;
    return;
  }
  if (rb->sizes[col] < 0 || len + 1 > size) {
    drldpushline(kh, job, kDrldErrRowRefused);
    drldpushline(kh, job, kDrldErrValueTooLong);
    *marked = true;
    return;
  }
  char* dest = reinterpret_cast<char*>(rb->data[col]) + static_cast<std::size_t>(row) * size;
  std::memcpy(dest, job->scanner->token, len);
  dest[len] = '\0';
  rb->lengths[col][row] = static_cast<std::uint16_t>(len + 1);
  rb->indicators[col][row] = 0;
}

// True for the tokens that close or continue a header, and for "<", which
// can only be the next tag: a pair's error never swallows them, so one
// mistake cannot carry the header on into the value lines and the rows
// after it.
static bool drldheadertok(int tok) {
  return tok == kDrzgtTokGreater || tok == kDrzgtTokComma || tok == kDrzgtTokEnd || tok == kDrzgtTokLess;
}

// One column=value pair of a header; the scanner stands on its name.  0,
// or 1 when the load must end.
static int drldpair(KernelHandle* kh, DrldJob* job, int* tok, bool* marked) {
  DrzgtNode* node = nullptr;
  if (drldtokname(kh, job->scanner, &node, tok) != 0) return drldpushline(kh, job, kDrldErrNoName);
  std::int32_t col = -1;
  if (drldcolumn(job, node, &col) != 0) {
    drldpushline(kh, job, kDrldErrRowRefused);
    druepush(kh, 0, kDrldErrNoColumn, plat::kKindWarning, {plat::arg_text(node->text), plat::arg_i32p(&job->lines)});
    *marked = true;
    col = -1;
  }
  drzgtfreeif(kh, &node);
  const bool equals = *tok == kDrzgtTokEquals;
  if (!equals) {
    drldpushline(kh, job, kDrldErrRowRefused);
    druepush(kh, 0, kDrldErrExpected, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_text("=")});
    *marked = true;
  }
  // The "=" (or the token in its place) is passed over.
  if (!drldheadertok(*tok) && drldtoknext(kh, job->scanner, tok) != 0) return 1;
  if (*tok != kDrzgtTokIdent && *tok != kDrzgtTokNumber && *tok != kDrzgtTokString) {
    // After a missing "=" the row is refused already; a closing or
    // continuing token then needs no second message.
    if (equals || !drldheadertok(*tok)) {
      drldpushline(kh, job, kDrldErrRowRefused);
      drldpushline(kh, job, kDrldErrBadValue);
      *marked = true;
    }
    if (drldheadertok(*tok)) {
      if (*tok == kDrzgtTokComma && drldtoknext(kh, job->scanner, tok) != 0) return 1;
      return 0;
    }
  } else if (!*marked && col >= 0 && job->rowbuf->indicators[col][job->rowbuf->filled] == 0) {
    // A column given twice: which value was meant is the writer's to say.
    drldpushline(kh, job, kDrldErrRowRefused);
    druepush(kh, 0, kDrldErrTwice, plat::kKindError,
             {plat::arg_text(job->colnames[col] + 1), plat::arg_i32p(&job->lines)});
    *marked = true;
  } else if (!*marked && col >= 0) {
    drldvalue(kh, job, col, marked);
  }
  if (drldtoknext(kh, job->scanner, tok) != 0) return 1;
  if (*tok == kDrzgtTokComma && drldtoknext(kh, job->scanner, tok) != 0) return 1;
  return 0;
}

// A row read to its closing tag joins the batch unless it is marked; a
// full batch is sent.  0, or 1 when the load must end.
static int drldrowdone(KernelHandle* kh, DrldJob* job, bool marked) {
  if (marked) return 0;
  job->rowlines[job->rowbuf->filled] = job->lines;
  ++job->rowbuf->filled;
  if (job->rowbuf->filled >= job->batch) return drldsend(kh, job, false);
  return 0;
}

// True when text[0..len) holds a tag of the load file: "<", blanks, then
// TEXTSTART or TEXTEND in any case.
static bool drldhastag(const char* text, std::size_t len) {
  static const char* const kTags[] = {"TEXTSTART", "TEXTEND"};
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] != '<') continue;
    std::size_t k = i + 1;
    while (k < len && drldspace(text[k])) ++k;
    for (const char* tag : kTags)
      if (drldtagword(text + k, len - k, tag)) return true;
  }
  return false;
}

// The header ends its line: the value begins on the next line.  What
// follows the header's ">" on its line (the piece from `from` on and the
// rest of the line still held) is neither header nor value.  It is dropped
// here, so that the reader of the next header never sees it (a quote in
// it took the next rows' headers into a string).  A tag there, the
// "<TEXTEND>" of a row written on one line or the next row's header, is a
// misplaced tag that ends the load: read on, the lines of the next row
// would go into this row's value up to its closing tag, and that row
// would vanish without a word.  0, or 1 with 11513 pushed.
static int drldheadend(KernelHandle* kh, DrldJob* job, std::int32_t from) {
  bool tag = drldhastag(job->piece + from, static_cast<std::size_t>(job->piecelen - from)) ||
             drldhastag(job->line, static_cast<std::size_t>(job->held));
  // The line reader may have stopped inside the header's line (the line
  // buffer held the end of the line before): the rest of that line goes
  // too, read here, where it used to become the first line of the value.
  while (!job->linestart) {
    std::size_t n = 0;
    const int rc = drldgets(kh, job, job->line, static_cast<std::size_t>(job->usable), &n);
    if (rc == 2) break;
    if (rc != 0) return drldreadfail(kh, job, rc);
    std::int32_t len = static_cast<std::int32_t>(n);
    const bool newline = len > 0 && job->line[len - 1] == '\n';
    job->linestart = newline || job->ineof;
    if (newline) --len;
    job->linelen += len;
    if (job->linelen > job->usable) {
      job->held = 0;
      return druepush(kh, 0, kDrldErrLineTooLong, plat::kKindError,
                      {plat::arg_i32p(&job->lines), plat::arg_int(job->usable)});
    }
    tag = tag || drldhastag(job->line, static_cast<std::size_t>(len));
  }
  job->linestart = true;
  job->held = 0;
  job->line[0] = '\0';
  if (tag) return drldpushline(kh, job, kDrldErrBadHeader);
  return 0;
}

// Moves the next piece into the piece buffer and reads its first token.
// In the Header state a piece that is one whole common header is read at
// once by drldhead: the row is then begun and the state is Value.  0; 2 at
// the end of the file; 1 on an error.
static int drldnextpiece(KernelHandle* kh, DrldJob* job, int* state, int* tok, bool* marked) {
  job->between = *state == kDrldRowHeader;
  const int rc = drldfbuf(kh, job);
  if (rc != 0) return rc;
  std::int32_t end = 0;
  if (*state == kDrldRowHeader && drldhead(kh, job, &end)) {
    ++job->begun;
    if (drldheadend(kh, job, end) != 0) return 1;
    *state = kDrldRowValue;
    *tok = kDrzgtTokGreater;
    *marked = false;
    return 0;
  }
  if (drldtokopen(kh, drldpolicy(job), &job->scanner, job->piece, job->piecelen) != 0 ||
      drldtoknext(kh, job->scanner, tok) != 0)
    return 1;
  return 0;
}

// The row loop.  Answers 0 at the end of the file, 1 when the load ended
// on an error (11514 pushed and the stack printed either way).
static int drldloop(KernelHandle* kh, DrldJob* job) {
  int state = kDrldRowHeader;
  bool marked = false;
  bool eofinrow = false;  // the file ended inside a row
  int tok = 0;
  int rc = drldnextpiece(kh, job, &state, &tok, &marked);
  if (rc == 2 && job->skipped)
    state = kDrldRowEnd;  // only text between rows: no row, as when the scanner passed over it
  else if (rc != 0)
    return 1;  // an empty file, or a read error

  while (state != kDrldRowEnd) {
    if (tok == kDrzgtTokEnd && state != kDrldRowValue) {
      rc = drldnextpiece(kh, job, &state, &tok, &marked);
      if (rc == 2) {
        if (state != kDrldRowHeader) {
          drldpushline(kh, job, kDrldErrEofInRow);
          eofinrow = true;
        }
        state = kDrldRowEnd;
        continue;
      }
      if (rc != 0) return 1;
      continue;
    }
    switch (state) {
      case kDrldRowHeader:
        if (tok == kDrzgtTokLess) {
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          if (tok != drldpolicy(job)->textstart) break;  // looked at again as it stands
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          if (tok != kDrzgtTokColon) break;
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          state = kDrldRowPairs;
          ++job->begun;
          drldnullrow(job);
          marked = false;
          drueprint(kh);
          drueclear(kh);
        } else if (tok == kDrzgtTokGreater) {
          return drldpushline(kh, job, kDrldErrBadHeader);
        } else if (drldtoknext(kh, job->scanner, &tok) != 0) {
          return 1;
        }
        break;
      case kDrldRowPairs:
        if (tok == kDrzgtTokGreater) {
          if (drldheadend(kh, job, static_cast<std::int32_t>(job->scanner->cursor.offset())) != 0) return 1;
          state = kDrldRowValue;
        } else if (tok == kDrzgtTokLess) {
          // A tag inside a header: the header was never closed by ">".
          // Read on, the value lines and the next row would vanish into
          // this row's value.
          return drldpushline(kh, job, kDrldErrBadHeader);
        } else if (drldpair(kh, job, &tok, &marked) != 0) {
          return 1;
        } else if (marked && drldpolicy(job)->rowends) {
          // The load server takes no further token of a marked row.
          return drldpushline(kh, job, kDrldErrRowRefused);
        }
        break;
      case kDrldRowValue:
        job->closed = false;
        if (drldlong(kh, job) != 0) return drldpushline(kh, job, kDrldErrLongNotRead);
        if (job->verbose && !marked) dracnprint(kh, nullptr, "Long value loaded\n");
        if (job->closed) {
          // The closing line was "<TEXTEND>" alone: the row is complete.
          tok = kDrzgtTokEnd;
          if (drldrowdone(kh, job, marked) != 0) return 1;
          state = kDrldRowHeader;
          break;
        }
        tok = job->scanner->code;
        state = kDrldRowClose;
        break;
      case kDrldRowClose:
        if (tok == drldpolicy(job)->textend) {
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          if (tok != kDrzgtTokGreater) break;
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          if (drldrowdone(kh, job, marked) != 0) return 1;
          state = kDrldRowHeader;
        } else if (tok == kDrzgtTokLess) {
          // "<" TEXTSTART here is the next row: the closing tag before it
          // was not closed by ">", and passing over the next row's tags
          // to its TEXTEND ">" would lose that row without a word.  Any
          // other token after "<" is looked at again as it stands.
          if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
          if (tok == drldpolicy(job)->textstart) return drldpushline(kh, job, kDrldErrBadHeader);
        } else if (drldtoknext(kh, job->scanner, &tok) != 0) {
          return 1;
        }
        break;
      default: state = kDrldRowEnd; break;
    }
  }

  // The complete rows still waiting go in and are committed, also when
  // the file ended inside a row; that unfinished row then fails the load.
  if (job->rowbuf->filled > 0) {
    if (drldsend(kh, job, true) != 0) return 1;
    if (job->verbose) dracnprint(kh, nullptr, "Committing\n");
    if (drldcommit(kh, job) != 0) return 1;
  }
  return eofinrow ? 1 : 0;
}

int drldrows(KernelHandle* kh, DrldJob* job) {
  const int rc = drldloop(kh, job);
  if (rc != 0) drldpushline(kh, job, kDrldErrLoadEnded);
  drldtokclose(kh, &job->scanner);
  drueprint(kh);
  drueclear(kh);
  return rc;
}
