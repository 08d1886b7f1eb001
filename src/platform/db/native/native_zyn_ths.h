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
// How the query side walks the relations of a phrase X (rows are stored
// one way only, so each relation reads both directions):
//   SYN  X SYN Y, Y SYN X, and X UF Y / X USE Y (equivalent terms)
//   NT   X NT Y, and Y BT X;  NTG / NTP likewise with BTG / BTP
//   BT   X BT Y, and Y NT X;  BTG / BTP likewise with NTG / NTP
//   RT   X RT Y and Y RT X
//   PT   Y where X USE Y, or X itself when some Z UF X (X is preferred)
//   TT   follow BT (any kind) upward until a phrase without a broader one
//   TT   rows written as X TT Y name the top term directly
//
// Routines:
//   CREATE_THESAURUS(name) -> id      a new thesaurus; 20000 when the
//                                     upper-cased name exists
//   CREATE_PHRASE(thesid, phrase, rel, headid) -> phrase id
//                                     rel NULL: a head phrase (found or
//                                     made); else the related phrase (found
//                                     or made) and the relation row "headid
//                                     rel phrase" (not repeated when present)
//   DUMP_THESAURUS(name)              prepares this session's dump lines;
//                                     20000 when there is no such thesaurus
//   NEXT_DUMP_LINE -> line            the next dump line, NULL after the last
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
// ZYN_THS.DUMP_THESAURUS and ZYN_THS.NEXT_DUMP_LINE in registry.
void native_register_zyn_ths(NativeRegistry& registry);

}  // namespace vdb
