// Application functions of the SQL dialect, registered on every SQLite
// connection of a session.
//
// The dialect's statements call functions SQLite lacks (nvl, decode, to_char,
// to_number, to_date, rpad, chr, ascii, translate, soundex, userenv, sysdate,
// dmlq_get_textkey for the key-splitting function the queue join calls, and
// vlm_user() for the catalogue views)
// or has with other semantics (upper/lower follow the session character set;
// floor/mod exist only in some builds).  Every connection gets the same set
// from register_sql_functions(), so the layer never depends on how the
// system's SQLite library was built.
//
// LIKE.  The dialect's LIKE is case-sensitive.  Connections get that from
// "PRAGMA case_sensitive_like=ON", run before this registration (the pragma
// re-registers SQLite's own like()); SQLite's LIKE then still uses indexes
// for a fixed prefix ("word_text LIKE 'comp%'").  SQLite reads text as
// UTF-8, which is right for UTF-8 only: it reads every byte >= C0 not
// followed by bytes 80-BF as one and the same character (so the Latin-1
// letters from C0 on all matched each other), and multi-byte sets' trail
// bytes can look like ASCII.  For every other set a like() of our own
// replaces SQLite's and matches whole characters of the session set
// (case-sensitive, '%', '_', ESCAPE; a single-byte set byte by byte); a
// literal prefix then no longer bounds an index, the form of
// "column LIKE :bind" below still does.  vlm_like_low(p) and vlm_like_high(p)
// bound the texts a pattern without escape can match (its bytes before the
// first '%' or '_', and the first value after every text beginning with
// them): the dialect's form of "column LIKE :bind" (SqlDialect::text_like)
// ranges over the column's index with them.
//
// Error convention.  A function that fails sets the SQLite error message
// "VLM-nnnnn: detail" (sqlite3_result_error), nnnnn being the dialect's
// return code and detail naming the function, for example
// "VLM-01722: to_number".  The statement then fails with SQLITE_ERROR and
// sqlite3_errmsg() carries that text; the layer's error mapper reads it with
// sql_function_error(), which answers the code and the detail, and composes
// the full message from the catalogue as for any other code.  Codes
// produced here: 909 (wrong number of arguments), 1425 (bad LIKE escape),
// 1481 (number format with to_char), 1722 (invalid number), 1821 (date
// format not recognised), 1830, 1841, 1843, 1847, 1849, 1850, 1851, 1852,
// 1855, 1858, 1861 (date conversion), 2003 (userenv parameter).
//
// Values.  The dialect treats an empty text as NULL: nvl, decode and the
// text functions do the same with a zero-length text.  Numbers are turned
// into text the way the dialect prints them (format_number): integers without
// ".0", no exponent below 1e15.  DATE values are texts 'YYYY-MM-DD HH24:MI:SS'.
//
// Character sets.  Texts are the session character set's bytes.  In a
// single-byte set every byte is a character; ASCII sets change the case of
// a-z only, Latin-1 sets also of the Latin-1 letters (C0-DE / E0-FE).  In a
// multi-byte set only ASCII letters change case and functions step by whole
// characters: the context's char_length hook gives the byte length of a
// character; without it characters are read as UTF-8 sequences.  Give the
// hook for every multi-byte set but UTF-8 (the national-language runtime's
// langiterr answers exactly this).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vdb {

// Kind of the session character set, as far as the functions care.
enum class CharsetKind {
  kAscii,      // single-byte, letters a-z / A-Z only
  kLatin1,     // single-byte, ISO-8859-1 letters as well
  kMultibyte,  // characters of one or more bytes; only ASCII letters change case
};

// What the functions need to know about the session.
struct SqlFunctionContext {
  std::string user;                            // session user, upper case
  std::int64_t audit_session_id = 0;           // userenv('SESSIONID')
  CharsetKind charset = CharsetKind::kLatin1;  // how texts are read
  // Byte length (>= 1) of the character that starts rest; used in
  // multi-byte sets only; empty = UTF-8 sequences.
  std::function<std::size_t(std::string_view rest)> char_length;
};

// Registers the dialect's functions on db.  The context is copied; the copy
// lives as long as the connection.  Returns SQLITE_OK or the SQLite error of
// the registration that failed.
int register_sql_functions(sqlite3* db, const SqlFunctionContext& ctx);

// Reads an error text "VLM-nnnnn: detail" set by a function of this file.
// Returns nnnnn and sets *detail (when not null) to what follows the colon
// and blank; returns 0 when text is null or not of that form.
int sql_function_error(const char* text, std::string* detail);

}  // namespace vdb
