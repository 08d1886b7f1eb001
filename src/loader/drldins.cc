// The INSERT statement and the row buffer of the row job.
//
// drldmkins describes the target table through "SELECT * FROM <table>",
// picks a buffer for each column from its described type, writes
//
//   INSERT into <table> values(:ID, TO_DATE(:CREATED, 'YYYY-MM-DD'), :TEXT)
//
// with one bind per column (the TO_DATE form only for DATE columns when a
// -date mask is given), and sizes the row buffer so that one batch of the
// largest column stays within 32512 bytes.  The table name is checked to
// be [owner.]identifier before it is written into SQL, and the mask was
// refused at the command line if it held a quote.  A column name is text
// the table's owner chose: it names its bind only when it is an ordinary
// identifier; any other name (a quoted one holding a comma, a bracket, a
// colon ...) binds by its position, ":2", so no name ever becomes SQL.
// The statement is always the one intended.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/drze.h"
#include "loader/drld.h"

// Longest identifier of the database.
static constexpr std::size_t kMaxIdent = 30;

// True when name[0..len) is one identifier: a letter, then letters, digits,
// '_', '$' and '#', at most 30 bytes.
static bool drldident(const char* name, std::size_t len) {
  if (len == 0 || len > kMaxIdent) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

// Positional bind names ":1" to ":254", for columns whose names are no
// identifiers.
struct DrldPositions {
  char name[kDrldMaxColumns][5];  // ":" + up to three digits + NUL
};
static constexpr DrldPositions kPositions = [] {
  DrldPositions p{};
  for (int i = 0; i < kDrldMaxColumns; ++i) {
    const int n = i + 1;
    int k = 0;
    p.name[i][k++] = ':';
    if (n >= 100) p.name[i][k++] = static_cast<char>('0' + n / 100);
    if (n >= 10) p.name[i][k++] = static_cast<char>('0' + n / 10 % 10);
    p.name[i][k++] = static_cast<char>('0' + n % 10);
  }
  return p;
}();

// True when `name` is [owner.]identifier.
bool drldtablename(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return drldident(name, std::strlen(name));
  return drldident(name, static_cast<std::size_t>(dot - name)) && drldident(dot + 1, std::strlen(dot + 1));
}

// The external type and buffer size of a column of described type `type`
// and size `size`; *islong tells whether it is a LONG-type column.
static void drldcoltype(const DrldJob* job, std::int16_t type, std::int32_t size, int* ext, std::int32_t* bufsize,
                        bool* islong) {
  *islong = false;
  switch (type) {
    case 2:   // NUMBER
    case 12:  // DATE
      *ext = vci::kExtString;
      *bufsize = 32;
      break;
    case 23:  // RAW: hexadecimal text and its terminator
      *ext = vci::kExtString;
      *bufsize = 2 * size + 1;
      break;
    case 8:  // LONG
    case 94:
      *ext = vci::kExtLongVarchar;
      *bufsize = job->longsize;
      *islong = true;
      break;
    case 24:  // LONG RAW
    case 95:
      *ext = vci::kExtLongVarraw;
      *bufsize = job->longsize;
      *islong = true;
      break;
    default:
      *ext = vci::kExtString;
      *bufsize = size + 1;
      break;
  }
}

// Describes the columns and writes the INSERT text.  0; 1 with the error
// pushed (*dbfail set when a database call failed).
static int drlddescribe(KernelHandle* kh, DrldJob* job, std::int32_t* largest, bool* dbfail) {
  char* ins = job->insert;
  int used = drufmt(kh->formatter, ins, kDrldInsertSize + 1, "INSERT into %s values(", {plat::arg_text(job->name)});
  if (used < 0) return druepush(kh, 0, kDrldErrInsertTooLong, plat::kKindError);
  job->longcol = -1;
  *largest = job->longsize;

  std::int32_t pos = 1;
  for (; pos <= kDrldMaxColumns; ++pos) {
    std::int32_t size = 0;
    std::int16_t type = 0;
    char name[kDrldBindSize - 1] = {};  // room for the ':' before it in colnames
    std::int32_t namelen = static_cast<std::int32_t>(sizeof name - 1);
    const int rc = VDESCR(job->cursor, pos, &size, &type, name, &namelen);
    if (rc == 1007) break;
    if (rc != 0) {
      *dbfail = true;
      return 1;
    }
    name[std::clamp<std::int32_t>(namelen, 0, sizeof name - 1)] = '\0';

    const std::int32_t i = pos - 1;
    int ext = 0;
    std::int32_t bufsize = 0;
    bool islong = false;
    drldcoltype(job, type, size, &ext, &bufsize, &islong);
    if (islong) job->longcol = i;
    *largest = std::max(*largest, bufsize);

    // colnames keeps ":" + the name, which the headers are matched with.
    char* colname = job->colnames[i];
    colname[0] = ':';
    std::memcpy(colname + 1, name, std::strlen(name) + 1);
    const char* bind = drldident(name, std::strlen(name)) ? colname : kPositions.name[i];
    job->coldesc[i].name = bind;
    job->coldesc[i].type = static_cast<std::uint8_t>(ext);
    job->coldesc[i].size = bufsize;

    // The column's part of the INSERT; a part that does not fit fails the
    // formatter, so the text is never cut.
    const std::size_t left = kDrldInsertSize + 1 - static_cast<std::size_t>(used);
    int n = 0;
    if (i > 0) {
      n = drufmt(kh->formatter, ins + used, left, ", ");
      if (n < 0) return druepush(kh, 0, kDrldErrInsertTooLong, plat::kKindError);
      used += n;
    }
    const std::size_t rest = kDrldInsertSize + 1 - static_cast<std::size_t>(used);
    if (type == 12 && job->date[0] != '\0') {
      n = drufmt(kh->formatter, ins + used, rest, "TO_DATE(%(1)s, '%(2)s')",
                 {plat::arg_text(bind), plat::arg_text(job->date)});
    } else {
      n = drufmt(kh->formatter, ins + used, rest, "%s", {plat::arg_text(bind)});
    }
    if (n < 0) return druepush(kh, 0, kDrldErrInsertTooLong, plat::kKindError);
    used += n;
  }
  job->ncols = pos - 1;
  if (job->longcol < 0) return druepush(kh, 0, kDrldErrNoLong, plat::kKindError);
  // The value lines fill the LONG column alone.  Another LONG or LONG RAW
  // column takes a header value, which is written into its slot as
  // NUL-terminated text like every other header value, so it is bound as
  // text; bound by its long type, the text was read as a 4-byte length
  // and the column got bytes that were never in the load file.
  for (std::int32_t i = 0; i < job->ncols; ++i) {
    const std::uint8_t type = job->coldesc[i].type;
    if (i != job->longcol && (type == vci::kExtLongVarchar || type == vci::kExtLongVarraw))
      job->coldesc[i].type = vci::kExtString;
  }
  const int n = drufmt(kh->formatter, ins + used, kDrldInsertSize + 1 - static_cast<std::size_t>(used), ")");
  if (n < 0) return druepush(kh, 0, kDrldErrInsertTooLong, plat::kKindError);
  return 0;
}

int drldmkins(KernelHandle* kh, DrldJob* job) {
  bool dbfail = false;
  int rc = 0;
  std::int32_t largest = 0;
  char select[86];

  if (!drldtablename(job->name)) {
    const int number = drldpolicy(job)->nameerror;
    rc = number != 0 ? druepush(kh, 0, number, plat::kKindError, {plat::arg_text(job->name)})
                     : druepush(kh, 0, kDrldErrOptionValue, plat::kKindError,
                                {plat::arg_text("-name"), plat::arg_text("is not a table name ([owner.]name)")});
    goto failed;
  }
  if (drufmt(kh->formatter, select, sizeof select, "SELECT * FROM %(1)s", {plat::arg_text(job->name)}) < 0 ||
      druoprs(kh, kh->session_heap, select, &job->cursor) != 0) {
    rc = 1;
    goto failed;
  }
  if (drlddescribe(kh, job, &largest, &dbfail) != 0) {
    rc = 1;
    goto failed;
  }

  job->batch = std::clamp<std::int32_t>(kDrldBatchBytes / largest, 1, kDrldMaxBatch);
  if (job->commit != 0) job->batch = std::min<std::int32_t>(job->batch, job->commit);
  if (drldpolicy(job)->onerow) job->batch = 1;
  if (drueframe(kh, [&] {
        drzebuf(kh, &job->rowbuf, job->batch, job->coldesc, job->ncols);
        return 0;
      }) != 0) {
    rc = druepush(kh, 0, kDrgNoMemory, plat::kKindError);
    goto failed;
  }
  // With one row per batch the LONG value may pass 65535 bytes, more than
  // a 16-bit length entry holds: it is bound without lengths and its
  // 4-byte prefix alone gives its length.
  if (job->batch == 1) job->rowbuf->sizes[job->longcol] = -1;

  if (VPARSE(job->cursor, job->insert, -1, 0, 2) != 0) {
    dbfail = true;
    rc = 1;
    goto failed;
  }
  if (job->verbose) dracnprint(kh, nullptr, "Insert Statement Built\n");
  return 0;

failed:
  if (dbfail && job->cursor != nullptr) druedb(kh, job->cursor->return_code);
  if (job->rowbuf != nullptr) drzefree(kh, &job->rowbuf);
  drueprint(kh);
  drueclear(kh);
  return rc != 0 ? rc : 1;
}
