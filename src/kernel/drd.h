// The dictionary cache of policies and preferences (drdc, drdp, drdm).
//
// Every policy-level operation starts from a text policy and its
// preferences as the dictionary tables store them.  The cache of a kernel
// handle loads a policy on first use together with the ten preferences it
// names (one per class 1 to 10; a class the policy names none of gets the
// class's default preference, whose id is the class number) and each
// preference's attributes.  It keeps them for the life of the server
// connection, answers lookups by policy id, by column and by preference
// id, builds the names of a policy's own database objects and prints what
// it holds.  Components read their settings through the attribute
// iterator.
//
// Memory: the cache record comes from the session heap; everything else
// (policy table, preference records, attribute arrays, value texts,
// iterators) from a sub-heap of the session heap that drdmfree destroys.
// Component objects cached in a policy record live in the heap their
// caller gave the factory (drdobj.h).
//
// Statements: four cursors are parsed once by drdmcreate and kept until
// drdmfree: the policy select (a policy of dr$policy, outer-joined with
// dr$text_index for its index suffix, or a source of dr$source by the same
// id), drdinte.get_preferences, drdinte.get_pref_details and the attribute
// select; dr_utl.get_policy_id runs on a cursor of its own per call.
//
// Errors: every database failure pushes the database's text (50850) and
// then an internal error naming the step (50800 open, 50801 parse, 50802
// and 50803 bind or define, 50804 the policy row, 50851 the attribute
// select, 50853 the packages and the attribute fetch); the routine then
// answers 1 or null and the cache keeps what it had before (preferences
// added during a failed policy load stay).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drub.h"
#include "kernel/druh.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Sizes of the dictionary cache.
inline constexpr int kDrdClasses = 10;               // classes with a pair in a policy record (1 to 10)
inline constexpr int kDrdPrefSlots = 1000;           // preference record slots of the cache
inline constexpr int kDrdPrefLimit = 999;            // preferences the cache loads at most
inline constexpr int kDrdAttrLimit = 4096;           // attributes kept of one preference
inline constexpr int kDrdPolicyTableSize = 1000;     // requested size of the policy table (1049 buckets)
inline constexpr std::size_t kDrdNameSize = 32;      // name fields: 31 bytes and the NUL
inline constexpr std::size_t kDrdColumnSize = 2000;  // text column expression field
inline constexpr std::size_t kDrdKeySize = 257;      // key column list field
// The value column holds up to 1024 bytes; the fetch needs one more for the
// NUL, or a full-width value would fail the load instead of reaching the
// component that judges it.
inline constexpr std::size_t kDrdValueSize = 1025;  // attribute value as fetched (with the NUL)

// Error numbers of the dictionary cache.
inline constexpr int kDrdErrTooManyPrefs = 10512;   // the 1000th preference (kind 2)
inline constexpr int kDrdErrPrefNotLoaded = 10514;  // preference not loaded (internal, kind 2)
inline constexpr int kDrdErrFormat = 50100;         // formatting a name failed (internal, kind 2)
inline constexpr int kDrdErrNoPolicy = 50200;       // no such policy (internal, kind 2)
inline constexpr int kDrdErrBadName = 50201;        // a dictionary name is no plain identifier (internal, kind 2)
inline constexpr int kDrdErrNameTooLong = 50604;    // object name over 32 characters (internal, kind 2)
inline constexpr int kDrdErrOpen = 50800;           // cursor open failed
inline constexpr int kDrdErrParse = 50801;          // parse failed
inline constexpr int kDrdErrBind = 50802;           // bind failed
inline constexpr int kDrdErrDefine = 50803;         // bind or define failed
inline constexpr int kDrdErrPolicyRow = 50804;      // executing or fetching the policy row failed
inline constexpr int kDrdErrAttrSelect = 50851;     // executing the attribute select failed
inline constexpr int kDrdErrExecute = 50853;        // executing a package or fetching attributes failed

// The component of one class in a policy record.
struct DrdPair {
  std::int32_t pref_id;  // preference of the class (the class number for the default one)
  void* object;          // component made from it by drdobjget, null until then
};

// One text policy (an element of the policy table).  A column that is null
// in the dictionary arrives as "UNDEFINED" (names) or 0 (types).
struct DrdPolicy {
  std::int32_t id;              // policy id
  char name[kDrdNameSize];      // policy name
  char owner[kDrdNameSize];     // schema that owns the policy's table and index objects
  char table[kDrdNameSize];     // table name
  char column[kDrdColumnSize];  // text column
  std::int32_t coltype;         // text column type (8 LONG, 24 LONG RAW, 1 or 96 characters)
  char keycol[kDrdKeySize];     // key column names joined by ','
  std::int32_t keytype;         // key type (2 numeric)
  char linecol[kDrdNameSize];   // line-number column (detail rows)
  std::int32_t linetype;        // line type
  char suffix[kDrdNameSize];    // index suffix ("1" when dr$text_index has no row)
  DrdPair comp[kDrdClasses];    // classes 1..10 at index 0..9
  std::uint64_t confirmed;      // catalogue version the suffix was last read again at (0: none since the load)
};

// One attribute of a preference.
struct DrdAttr {
  char name[kDrdNameSize];  // attribute name
  std::int32_t code;        // ordinal within its class and object
  std::int32_t type;        // 1 text, 0 number
  const char* text;         // text attribute: its value in the preference's value texts ("" for UNDEFINED)
  std::int32_t number;      // number attribute: its value (0 for UNDEFINED)
};

// One preference, shared by every policy that names it.
struct DrdPref {
  std::int32_t id;          // preference id
  std::int32_t cls;         // class id
  std::int32_t obj;         // object number (row of the class's factory table)
  char name[kDrdNameSize];  // preference name
  std::int32_t count;       // attributes held, at most 4096
  std::int32_t capacity;    // attribute records allocated
  DrdAttr* attrs;           // attributes in the order of the attribute select
  DrubBuffer* values;       // value texts (blocks of kDrdValueSize bytes)
  void* wordlist;           // last word-list component made from this preference
};

// A walk over the attributes of one preference.
struct DrdIter {
  KernelHandle* kh;   // kernel handle
  std::uint16_t pos;  // next attribute (0: before the first)
  DrdPref* pref;      // the preference walked
};

// The dictionary cache of a kernel handle (kh->dictionary).
struct DrdCache {
  plat::Heap* heap;                 // sub-heap of the session heap holding everything below
  DruhTable* policies;              // policy records by id (4-byte keys)
  std::int32_t npref;               // preferences loaded
  DrdPref* prefs[kDrdPrefSlots];    // preferences in load order
  std::int32_t prids[kDrdClasses];  // get_preferences output: preference ids by class position
  std::int16_t prind[kDrdClasses];  // their indicators
  std::uint32_t prcount;            // elements get_preferences returned
  DrdPref stage_pref;               // staging preference (get_pref_details reads into it)
  DrdPolicy stage_pol;              // staging policy (the policy select reads into it)
  std::int16_t stage_ind[11];       // indicators of the policy select's columns
  vci::CursorArea* policy_cur;      // the policy select
  vci::CursorArea* details_cur;     // drdinte.get_pref_details
  vci::CursorArea* prefs_cur;       // drdinte.get_preferences
  vci::CursorArea* attrs_cur;       // the attribute select
};

// ---- policies ------------------------------------------------------------

// The policy record of `id`, loaded from the dictionary on a miss; null
// with the error pushed (the database's and the step's entries; 50200 with
// the id when the handle has no cache; 50201 when a name of the policy is
// no plain identifier).
DrdPolicy* drdcpolicy(KernelHandle* kh, std::int32_t id);

// The policy on column `colspec` ("[owner.]table.column", at most 97
// bytes are sent), asked of the database (dr_utl.get_policy_id), then
// drdcpolicy.  Null with the error pushed.
DrdPolicy* drdcbyname(KernelHandle* kh, const char* colspec);

// Writes the internal object name "%s.DR_%05d_%s" (owner, id in at least
// five digits, suffix) into buf (size bytes with the NUL).  0; 1 with
// internal error 50200 (no such policy), 50100 (formatting failed, also a
// buffer too small) or 50604 (longer than 32 characters) pushed.
int drdcname(KernelHandle* kh, std::int32_t id, const char* suffix, char* buf, std::size_t size);

// Copies the policy's index suffix into buf (at least 32 bytes).  0; 1
// with 50200 pushed when the policy cannot be had.
int drdcsuffix(KernelHandle* kh, std::int32_t id, char* buf);

// When policy `id` is cached, releases its components (drdobjrel) and
// removes it from the cache, so its row is read again on its next use.
// An id that is not cached is no error.  0.
int drdmdrop(KernelHandle* kh, std::int32_t id);

// ---- preferences -----------------------------------------------------------

// The loaded preference `id`, or null (nothing pushed).
DrdPref* drdpfind(KernelHandle* kh, std::int32_t id);

// Class id and object number of preference `id`.  0; 2 when it is not loaded.
int drdpclass(KernelHandle* kh, std::int32_t id, std::int32_t* cls, std::int32_t* obj);

// Records / reads the word-list object of preference `id`.  0; 2 when the
// preference is not loaded.
int drdpsetobj(KernelHandle* kh, std::int32_t id, void* object);
int drdpgetobj(KernelHandle* kh, std::int32_t id, void** object);

// ---- attributes ------------------------------------------------------------

// Opens an iterator over the attributes of preference `id`, before the
// first one.  0 with *iter set; 1 with internal error 10514 (the id)
// pushed when the preference is not loaded (no iterator is left).
int drdpopen(KernelHandle* kh, std::int32_t id, DrdIter** iter);

// The next attribute into *attr: 0; 2 after the last one, which also
// rewinds the iterator to the first attribute.
int drdpnext(DrdIter* iter, DrdAttr** attr);

// The first attribute of code `code` into *attr: 0; 2 when there is none
// (*attr null).  The iterator's position does not change.
int drdpattr(DrdIter* iter, std::int32_t code, DrdAttr** attr);

// The text of the first attribute of code `code`, or `dflt` when there is
// none, into *text; an empty text (also an empty or null default) gives
// null.  For text attributes.  0.
int drdpvalue(DrdIter* iter, int ignored, std::int32_t code, const char* dflt, const char** text);

// Clears and frees the iterator.  0.
int drdpclose(DrdIter* iter);

// ---- life and diagnostics --------------------------------------------------

// Creates the handle's cache (after log-on): the record, its sub-heap, the
// policy table, the four cursors.  0 (also when the cache exists); 1 with
// the error pushed; what was made stays for drdmfree.
int drdmcreate(KernelHandle* kh);

// Frees the handle's cache (before log-off): cursors, the components of
// every cached policy, the table, the preferences, the sub-heap, the
// record.  0 (also without a cache).
int drdmfree(KernelHandle* kh);

// Prints one policy record on the handle's output stream.  0; 1 when a
// line could not be printed.
int drdmdump(KernelHandle* kh, const DrdPolicy* policy);

// Prints every cached policy in table order, then "Number of policies
// loaded: %s\n".  0; 1 when a line could not be printed.
int drdmdumpall(KernelHandle* kh);

// The handle's cache, or null before drdmcreate.
inline DrdCache* drdcache(KernelHandle* kh) { return static_cast<DrdCache*>(kh->dictionary); }
