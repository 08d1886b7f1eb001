// The database side of a session (atadb, atald): the case-conversion
// cursor and the concept-sense lookup.
//
// atadbOpen gives a session its database work record: the connection, one
// cursor parsed with the case-conversion block, and the concept-sense work
// area (six cursors, of which the sixth runs the sense query).  The
// analysis converts the case of a word in place through the database
// (atadbCase), and the query lists ask for the concept senses of a word
// (ataldSense).  Failures are answered as the database's return code; the
// library pushes nothing and the message text is fetched and dropped.
#pragma once

#include <cstdint>

#include "platform/db/vci.h"

struct AtiSession;

// The block that converts the case of the word bound as ":1" in place.
inline constexpr const char* kAtadbCaseBlock = "begin zyn_uda.convert_case(:1); end;";

// The sense query, parsed anew for every lookup.
inline constexpr const char* kAtaldSenseQuery =
    "SELECT   Concept_Sense,           Concept_Weight,  Usage  FROM     AT$LN_sense  WHERE    "
    "Lexicon_word = :wpt  ORDER BY Concept_Weight DESC";

inline constexpr int kAtaldCursors = 6;     // cursors of the work area; the last runs the query
inline constexpr int kAtaldMaxSenses = 32;  // rows a lookup fills at most
inline constexpr int kAtaldText = 81;       // bytes of a word or sense buffer (80 and a terminator)

// The insert that fills AT$LN_sense from the data image.
inline constexpr const char* kAtaldLoadInsert =
    "insert into AT$LN_sense (Lexicon_word, Concept_Sense, Concept_Weight, Usage) values (:w, :s, :n, :u)";

// The concept-sense work area.
struct AtaldArea {
  vci::LogonArea* lda;                     // the connection (copied from the work record)
  vci::CursorArea cursors[kAtaldCursors];  // opened one after the other
};

// The database work record of a session.
struct AtadbWork {
  vci::LogonArea* lda;    // the connection
  vci::CursorArea cases;  // parsed with kAtadbCaseBlock
  AtaldArea* senses;      // concept-sense work area, or null
};

// Opens the session's database cursors on `lda` and stores the work record
// in the session.  0; 8 when the record cannot be allocated; otherwise the
// return code of the failing open or parse (the record is then freed and
// a cursor that opened is closed again).  The concept-sense cursors are
// opened too; their result is not looked at.
int atadbOpen(AtiSession* session, vci::LogonArea* lda);

// Closes the concept-sense cursors and the case cursor and frees the work
// record.  0, or the return code of the failing close of the case cursor.
// A session without a work record answers 0.
int atadbClose(AtiSession* session);

// Converts the case of `word` in place through the database: the word is
// bound to ":1" as a NUL-terminated text whose buffer is the word itself
// (strlen + 1 bytes) and the block is executed.  0, or the return code.
int atadbCase(AtadbWork* work, char* word);

// Makes the session's concept-sense work area (in its work record) and
// opens its six cursors.  1; 8 out of memory; 3 when a cursor cannot be
// opened (the area then stays).  A session without a work record: 3.
int ataldOpen(AtiSession* session);

// Closes the six cursors and frees the area.  1; 3 as soon as a close
// fails (the area then stays).  A session without an area: 1.
int ataldClose(AtiSession* session);

// Fills the table AT$LN_sense of a new database from the concept senses of
// the data image (atdat.h, section 202), through `lda` logged on as the
// table's owner, by array inserts in batches of 256 rows; the caller
// commits.  0 (also when no image is found: the table stays empty), or the
// database's return code.
int ataldLoad(vci::LogonArea* lda);

// The concept senses of `word`, heaviest first: at most 32 rows of sense
// text (81 bytes each, '_' read as a blank and '@' as a comma), weight and
// usage byte.  *count receives the rows filled; 0 on any failure and for a
// session without a work record.  The word is read up to 80 bytes.
void ataldSense(AtiSession* session, const char* word, char (*senses)[kAtaldText], std::uint32_t* weights,
                std::uint32_t* usages, std::uint32_t* count);
