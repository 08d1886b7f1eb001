// The thesaurus package ZYNSYS.ZYN_THS as native routines of the embedded
// database.
//
// A thesaurus has a name (kept upper case in DR$THS, found with UPPER), its
// phrases and the relations between them.  Tables (data/sql/zyn_ths.sql):
//
//   DR$THS      (ths_id, ths_name)                       one row per thesaurus
//   THS$PHRASE  (ths_id, phr_id, phrase, upper_phrase)   every phrase once, as first written
//   THS$REL     (ths_id, rel_seq, phr_id, rel, rel_phr_id)
//
// A THS$REL row says "phrase phr_id REL phrase rel_phr_id" exactly as a
// thesaurus file wrote it under the head phrase phr_id; rel is one of BT,
// BTG, BTP, NT, NTG, NTP, RT, SN, SYN, TT, UF, USE and rel_seq keeps the
// file's order.  Phrases are matched without regard to case (upper_phrase),
// so "Cat" under one head and "cat" under another are one phrase.
//
// Routines the loader calls:
//   CREATE_THESAURUS(name) -> id      a new thesaurus; 20000 when the
//                                     upper-cased name exists.  The id is
//                                     taken under the write lock, so a
//                                     session creating one at the same
//                                     time is waited for
//   CREATE_PHRASE(thesid, phrase, rel, headid) -> phrase id
//                                     rel NULL: a head phrase (found or
//                                     made); else the related phrase (found
//                                     or made) and the relation row "headid
//                                     rel phrase" (not repeated when present).
//                                     Only the session that created the
//                                     thesaurus, or an administrator, adds
//                                     to it (20000 for anyone else): what a
//                                     thesaurus holds is its load's
//   DUMP_THESAURUS(name)              prepares this session's dump lines;
//                                     20000 when there is no such thesaurus
//   NEXT_DUMP_LINE -> line            the next dump line, NULL after the last
//
// A routine of the administrator (vlm sql):
//   DROP_THESAURUS(name)              drops the thesaurus: its relations,
//                                     phrases and name, in the caller's
//                                     transaction; 20000 when the caller is
//                                     no administrator (names are global
//                                     and have no owner) or there is no
//                                     such thesaurus
//
// Routines a query's thesaurus relations call (native_zyn_ths_relations.cc):
//   SYN, NT, BT, PT, TT, RT, BTP, BTG, NTP, NTG
//     (err OUT, phrase [, level] [, thesaurus]) -> answer
// What they compute is this project's own design: the query side relies
// only on :err and on the answer being query text.  The level (a whole
// number of at least 1, default 1) is taken by NT, BT, NTG, NTP, BTG and
// BTP only, and the thesaurus name (default DEFAULT, compared upper-cased)
// comes last; both are ours, as is every rule below.
//
// Stored rows are read in both directions: "P NT Q" is also "Q BT P", "P
// UF Q" also "Q USE P", "P RT Q" and "P SYN Q" also "Q RT P" and "Q SYN P".
// With X the phrase (matched without regard to case):
//   NT(X)   X, then the phrases below X down to the level: X NT Y or
//           Y BT X, of every kind (NT, NTG, NTP)
//   BT(X)   likewise upward (BT, BTG, BTP)
//   NTG, NTP, BTG, BTP   as NT and BT, following their own kind only
//   RT(X)   X and its related terms, one level
//   SYN(X)  X and its equivalence class: SYN, UF and USE, followed
//           transitively
//   PT(X)   Y when X USE Y or Y UF X (the first in file order), else X
//   TT(X)   the top terms reached upward through BT of any kind (phrases
//           with no broader term), else X (a phrase at the top, or one
//           whose broader terms form a cycle)
// Each phrase comes once, X first (NT, BT, RT, SYN), then level by level,
// each level's rows in file order; a cycle ends the walk.  Rows of SN and
// TT lines are not followed.  A phrase the thesaurus does not hold answers
// X alone.
//
// The answer is query text that can hold nothing but literal phrases: each
// phrase in braces, with "}" and the escape character "\" doubled (the
// query lexer reads "}}" as "}" and "\\" as "\" inside braces), joined by
// "|":  SYN(cat) answers {cat}|{feline}.  So no phrase of a thesaurus can
// bring an operator, a call or a stored query into a query.
//
// :err is 0 on success, else the kernel's number of the failure, and the
// answer is then the failure's argument:
//   11521  no such thesaurus (answer: the name as given)
//   11470  the level is not a whole number of at least 1 (answer: the level)
//   11471  the answer would pass 32,767 bytes (answer: the phrase); an
//          answer is never cut
// A call with a wrong number of arguments, or whose first argument cannot
// be assigned, fails in the database (6550).
//
// The dump is in the thesaurus-file format, so it loads back: for each head
// phrase, in the order of its first relation, the phrase on a line, then
// one "REL phrase" line per relation in file order; a blank line between
// entries.
//
// The routines run with the rights of ZYNSYS, the package's owner
// (definer's rights, native_registry.h): callers write the tables only
// through them, while USER and the transaction stay the caller's.
//
// Every value reaches SQL as a bind.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers ZYN_THS.CREATE_THESAURUS, ZYN_THS.CREATE_PHRASE,
// ZYN_THS.DUMP_THESAURUS, ZYN_THS.NEXT_DUMP_LINE and
// ZYN_THS.DROP_THESAURUS, and the relations
// (native_register_zyn_ths_relations), in registry.
void native_register_zyn_ths(NativeRegistry& registry);

// Registers the ten relation functions ZYN_THS.SYN ... ZYN_THS.NTG.
void native_register_zyn_ths_relations(NativeRegistry& registry);

}  // namespace vdb
