// Return codes of the database layer and the composition of their texts.
//
// The texts are our own wording, kept in data/messages/vlm.msg (facility
// VLM) and compiled into the program.  A text always reads
// "VLM-NNNNN: text", so that the kernel can strip everything up to the
// first ':' of a database error entry and keep the database's own words.
#pragma once

#include <cstddef>
#include <string>

namespace vci {
struct LogonArea;
}

namespace vdb {

// Return codes the layer produces (the full list is the catalogue).
enum Code : int {
  kOk = 0,
  kUniqueKey = 1,              // unique or primary key violated
  kBusy = 54,                  // database locked beyond the busy timeout
  kInternal = 600,             // any other backend failure
  kInvalidSql = 900,           // statement not understood
  kBadDatatype = 902,          // unknown column type in DDL
  kInvalidTableName = 903,     // table name malformed
  kInvalidIdentifier = 904,    // no such column / function
  kMissingKeyword = 905,       // a required keyword is missing
  kMissingLeftParen = 906,     // "(" expected
  kMissingRightParen = 907,    // ")" expected
  kBadCharacter = 911,         // a character that forms no token
  kInvalidOption = 922,        // clause outside the accepted DDL clauses
  kMissingInto = 925,          // INSERT without INTO
  kNotEnded = 933,             // text left after a complete statement
  kNoTable = 942,              // table or view missing or not reachable
  kNameUsed = 955,             // name already used
  kIdentifierTooLong = 972,    // identifier over 30 bytes
  kTooManyCursors = 1000,      // cursor limit reached
  kInvalidCursor = 1001,       // closed or unknown cursor
  kFetchSequence = 1002,       // fetch after the end or before execute
  kNoStatement = 1003,         // execute or fetch without a parsed statement
  kBindMissing = 1006,         // bind by position absent
  kEndOfSelectList = 1007,     // describe past the last item
  kNotAllBound = 1008,         // placeholder without a bind at execute
  kNotLoggedOn = 1012,         // no session
  kLogonDenied = 1017,         // unknown user or wrong password
  kNoPrivilege = 1031,         // DDL in a schema not one's own; a row of another user written
  kBadBindName = 1036,         // bind name absent from the statement
  kNoSavepoint = 1086,         // rollback to a savepoint never taken
  kNullNotAllowed = 1400,      // NULL into a NOT NULL column
  kValueTooLarge = 1401,       // value longer than its column
  kNoData = 1403,              // no more rows
  kNullFetched = 1405,         // NULL into a define without indicator
  kTruncated = 1406,           // value truncated into its define
  kNumericOverflow = 1426,     // an integer bound that the backend cannot hold
  kIntegerOverflow = 1455,     // a value too large for its integer define
  kBadHex = 1465,              // text bound into RAW is not hexadecimal
  kInvalidNumber = 1722,       // text that is no number
  kUnterminatedName = 1740,    // quoted name without its closing quote
  kEmptyName = 1741,           // "" as a name
  kBadComment = 1742,          // comment without its end
  kUnterminatedString = 1756,  // string literal without its closing quote
  kUserExists = 1920,          // user name already used
  kRemoteDb = 2019,            // database link named
  kSecondPrimaryKey = 2260,    // the table has a primary key already
  kNoSequence = 2289,          // sequence missing
  kBlockUnsupported = 6550,    // procedural block not recognised
  kReadOnly = 16000,           // a write to a database that can only be read
  kNoDatabase = 16001,         // the database file named does not exist
};

// Composes "VLM-NNNNN: text" for `code` into buf (size bytes, always
// terminated when size > 0), appending ": detail" when detail is not empty;
// answers the length written (the text is cut to size - 1 bytes).
int compose_message(int code, const std::string& detail, char* buf, std::size_t size);

// The same, as a string.
std::string message_text(int code, const std::string& detail = {});

// Keeps what made a logon on `lda` fail with `code` (the database file
// named, ...), or its log-off (the last commit), for vcimsgtext on that
// area: the area has no session then to keep it.  Per thread; the next
// logon, or failed log-off, on the thread replaces it.
void note_logon_failure(const vci::LogonArea* lda, int code, std::string detail);

}  // namespace vdb
