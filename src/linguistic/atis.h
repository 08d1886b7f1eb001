// The settings record and settings text (atis).
//
// The analysis is tuned by one settings record: the main record `atis`
// with two sub-records, the style-statistics thresholds `aties` (24
// values) and the theme weights and limits `atits` (57 values).  Settings
// text is a list of statements, each a setting name, its value and a
// closing ';' («thmctr_atis atist_STATS atist_FOCUS ;»), with comments
// between "/*" and "*/"; it is read through the chunked reader (atst.h).
//
// A record that settings text filled carries a given mask that says which
// groups of values the text named; a session starts from the defaults
// (atiDefaults) and takes over the given values.  In a record that the
// text filled, every value the text does not name is 0.
//
// The names, widths, defaults and given bits of every setting are one
// table (atisr.cc); the keywords that stand for flag values another
// (atisrFlag).  Both compare exactly and case-sensitively.
#pragma once

#include <cstdint>
#include <cstdio>

#include "linguistic/atst.h"

struct AtiuDict;  // the session's user dictionary (atiuc.h)

// Style-statistics thresholds: 24 signed values in this order, each set by
// the statement of its own name ("AdvsInRow_atie" lacks its final s).
struct aties {
  std::int32_t AdjsInRow_aties;
  std::int32_t Adjs_aties;
  std::int32_t AdvsInRow_atie;
  std::int32_t ChoppyWrds_aties;
  std::int32_t DescWrds_aties;
  std::int32_t ExpEls_aties;
  std::int32_t ExpWrd_aties;
  std::int32_t Interruptions_aties;
  std::int32_t Intros_aties;
  std::int32_t Mods1_aties;
  std::int32_t Mods2_aties;
  std::int32_t Noms1_aties;
  std::int32_t Noms2_aties;
  std::int32_t NounPhrs_aties;
  std::int32_t NounsInRow_aties;
  std::int32_t Nouns_aties;
  std::int32_t PrepPhrs_aties;
  std::int32_t Pronouns_aties;
  std::int32_t Punctuation_aties;
  std::int32_t RelClauses_aties;
  std::int32_t SentLen_aties;
  std::int32_t SubClauses_aties;
  std::int32_t VerbPhrs_aties;
  std::int32_t VerbsInPhr_aties;
};

// Theme weights and limits: 57 signed values in this order.
struct atits {
  std::int32_t MnThm_atits;
  std::int32_t SdThm_atits;
  std::int32_t TrdThm_atits;
  std::int32_t Dovrane_atits;
  std::int32_t MnPhr_atits;
  std::int32_t MnTpc_atits;
  std::int32_t SdTpc_atits;
  std::int32_t MnDevTpc_atits;
  std::int32_t MnPrxDevTpc_atits;
  std::int32_t HdWrds_atits;
  std::int32_t PrprNm_atits;
  std::int32_t Description_atits;
  std::int32_t NmTpcs_atits;
  std::int32_t TpcIndA_atits;
  std::int32_t TpcIndB_atits;
  std::int32_t Definition_atits;
  std::int32_t DevPrprNm_atits;
  std::int32_t Orienter_atits;
  std::int32_t MnRx_atits;
  std::int32_t MnRxNoPrep_atits;
  std::int32_t MnRxSimSubj_atits;
  std::int32_t SubSubjStr_atits;
  std::int32_t MnNoRx_atits;
  std::int32_t NTheme_atits;
  std::int32_t NotValid_atits;
  std::int32_t WeakAction_atits;
  std::int32_t Action_atits;
  std::int32_t WeakThm_atits;
  std::int32_t WeakMod_atits;
  std::int32_t Metafor_atits;
  std::int32_t NThmAct1_atits;
  std::int32_t StrOrtr1_atits;
  std::int32_t NThmAct2_atits;
  std::int32_t StrOrtr2_atits;
  std::int32_t Useless_atits;
  std::int32_t CnRxPl1_atits;
  std::int32_t CnRxNPl1_atits;
  std::int32_t NomInc_atits;
  std::int32_t ActCnRx1_atits;
  std::int32_t CnRxPl2_atits;
  std::int32_t CnRxNPl2_atits;
  std::int32_t ActCnRx2_atits;
  std::int32_t CnRxPl3_atits;
  std::int32_t CnRxNPl3_atits;
  std::int32_t Par1Inc_atits;
  std::int32_t Par2Inc_atits;
  std::int32_t Sent1Inc_atits;
  std::int32_t Read_atits;
  std::int32_t ParMin_atits;
  std::int32_t DocMin_atits;
  std::int32_t AbsFormula_atits;
  std::int32_t AbsMaxPercent_atits;
  std::int32_t AbsDepth_atits;
  std::int32_t AbsMaxTopics_atits;
  std::int32_t POVMaxSize_atits;
  std::int32_t POVMaxTopics_atits;
  std::int32_t POVMaxPercent_atits;
};

inline constexpr int kAtiesCount = 24;
inline constexpr int kAtitsCount = 57;
static_assert(sizeof(aties) == kAtiesCount * sizeof(std::int32_t));
static_assert(sizeof(atits) == kAtitsCount * sizeof(std::int32_t));

// The settings record.  The sub-record fields bear their records' names
// (hence the elaborated "struct").
struct atis {
  std::uint32_t given;           // given mask: the groups settings text named (kAtisGiven*)
  std::uint32_t output_atis;     // output switches (atiso_*; 0x2 theme mask in use)
  std::uint32_t thmctr_atis;     // theme control (atist_*)
  std::uint8_t scale_atis;       // scales (atisos_*)
  std::uint16_t thememask_atis;  // theme levels (atitl_*), read when output_atis has 0x2
  std::uint16_t indexmask_atis;  // index mask, read when output_atis has 0x4
  std::uint16_t indexmode_atis;  // index mode, read when output_atis has 0x4
  struct aties* aties;           // style statistics, in use when output_atis has 0x1
  struct atits* atits;           // theme weights and limits
  std::uint32_t mcount_atis;     // (no reader in the analysis named here)
  std::uint32_t idxloc_atis;     // index location
  std::uint32_t strpqt1_atis;    // strip quotes, first switch
  std::uint32_t strpqt2_atis;    // strip quotes, second switch
  std::uint32_t lower_atis;      // lower-case switch
  std::uint32_t u2l_atis;        // an all-capitals word may be turned to lower case
  std::uint32_t nou2l_atis;      // ... unless this is set ("nou2l_atis" always stores 0)
  std::uint8_t dpropn_atis;      // proper-name limit of a document
  std::uint8_t dtopic_atis;      // topic limit of a document
  std::uint8_t nnconcs_atis;     // noun concepts
  std::uint8_t npnconcs_atis;    // proper-noun concepts
  std::uint32_t lexicon;         // lexicon selector: no setting names it; 0 in a session
  AtiuDict* udict;               // the session's user dictionary (owned by the session)
};

// Given bits (set by the statements that name the values).
inline constexpr std::uint32_t kAtisGivenOutput = 0x1;      // output_atis
inline constexpr std::uint32_t kAtisGivenThmctr = 0x2;      // thmctr_atis
inline constexpr std::uint32_t kAtisGivenScale = 0x4;       // scale_atis
inline constexpr std::uint32_t kAtisGivenStrip = 0x8;       // strpqt1_atis, strpqt2_atis, lower_atis
inline constexpr std::uint32_t kAtisGivenMcount = 0x10;     // mcount_atis
inline constexpr std::uint32_t kAtisGivenDpropn = 0x20;     // dpropn_atis
inline constexpr std::uint32_t kAtisGivenDtopic = 0x40;     // dtopic_atis
inline constexpr std::uint32_t kAtisGivenNnconcs = 0x80;    // nnconcs_atis
inline constexpr std::uint32_t kAtisGivenNpnconcs = 0x100;  // npnconcs_atis
inline constexpr std::uint32_t kAtisGivenU2l = 0x200;       // u2l_atis, nou2l_atis
inline constexpr std::uint32_t kAtisGivenLexicon = 0x400;   // lexicon selector (no statement)
inline constexpr std::uint32_t kAtisGivenAtits = 0x800;     // any atits value
inline constexpr std::uint32_t kAtisGivenDebug = 0x2000;    // "atis_ATIOF": the session's debug file
inline constexpr std::uint32_t kAtisGivenIdxloc = 0x4000;   // idxloc_atis

// Bits of output_atis that statements set besides their own value.
inline constexpr std::uint32_t kAtisOutThemeMask = 0x2;  // thememask_atis is in use
inline constexpr std::uint32_t kAtisOutIndex = 0x4;      // indexmask_atis and indexmode_atis are in use

// Flag keywords of settings text (atisrFlag), named as the text writes them.
// Theme levels.
inline constexpr std::uint32_t atitl_MnThm = 0x1;
inline constexpr std::uint32_t atitl_SdThm = 0x2;
inline constexpr std::uint32_t atitl_TrdThm = 0x4;
inline constexpr std::uint32_t atitl_Dovrane = 0x8;
inline constexpr std::uint32_t atitl_MnPhr = 0x10;
inline constexpr std::uint32_t atitl_MnTpc = 0x20;
inline constexpr std::uint32_t atitl_SdTpc = 0x40;
inline constexpr std::uint32_t atitl_MnDevTpc = 0x80;
inline constexpr std::uint32_t atitl_MnPrxDevTpc = 0x100;
inline constexpr std::uint32_t atitl_HdWrds = 0x200;
inline constexpr std::uint32_t atitl_PrprNm = 0x400;
inline constexpr std::uint32_t atitl_Description = 0x800;
inline constexpr std::uint32_t atitl_NmTpcs = 0x1000;
inline constexpr std::uint32_t atitl_TpcInd = 0x2000;
inline constexpr std::uint32_t atitl_Definition = 0x4000;
inline constexpr std::uint32_t atitl_DevPrprNm = 0x8000;
// Scales.
inline constexpr std::uint32_t atisos_DOCUMENT = 1;
inline constexpr std::uint32_t atisos_PARAGRAPH = 2;
inline constexpr std::uint32_t atisos_SENTENCE = 4;
// Output (no keyword has 0x2).
inline constexpr std::uint32_t atiso_EDIT = 0x1;
inline constexpr std::uint32_t atiso_INDEX = 0x4;
inline constexpr std::uint32_t atiso_RATING = 0x8;
inline constexpr std::uint32_t atiso_THMVEC = 0x10;
inline constexpr std::uint32_t atiso_ERRTHM = 0x20;
inline constexpr std::uint32_t atiso_CAT = 0x40;
// Theme control.
inline constexpr std::uint32_t atist_CONCEPT = 0x1;
inline constexpr std::uint32_t atist_THMVEC = 0x2;
inline constexpr std::uint32_t atist_STATS = 0x4;
inline constexpr std::uint32_t atist_UCONC = 0x8;
inline constexpr std::uint32_t atist_PNCONC = 0x10;
inline constexpr std::uint32_t atist_PLCCONC = 0x20;
inline constexpr std::uint32_t atist_FOCUS = 0x40;
inline constexpr std::uint32_t atist_LRNADJ = 0x80;
inline constexpr std::uint32_t atist_FRCPLC = 0x100;
inline constexpr std::uint32_t atist_HYPHEN = 0x200;
inline constexpr std::uint32_t atist_ALLCAP = 0x400;
inline constexpr std::uint32_t atist_PHRASE = 0x800;
inline constexpr std::uint32_t atist_ALLLOW = 0x1000;
inline constexpr std::uint32_t atist_NOABS = 0x2000;
inline constexpr std::uint32_t atist_LRNDB = 0x4000;
inline constexpr std::uint32_t atist_NOPND = 0x8000;
inline constexpr std::uint32_t atist_THMGRM = 0x10000;
inline constexpr std::uint32_t atist_POVCON = 0x20000;
inline constexpr std::uint32_t atist_ABSF1 = 0x40000;
inline constexpr std::uint32_t atist_ABSFL = 0x80000;
inline constexpr std::uint32_t atist_LEARN = 0x100000;

// Results of the settings-text readers.
inline constexpr int kAtisDone = 1;
inline constexpr int kAtisMissing = 2;   // record, reader or sub-records missing
inline constexpr int kAtisNoMemory = 3;  // work buffer or a sub-record cannot be allocated
inline constexpr int kAtisSyntax = 8;    // syntax error or unknown setting name

// Longest word (a setting name or keyword) and digit run of settings text,
// in bytes.  A longer one is a syntax error.
inline constexpr std::uint32_t kAtisMaxWord = 512;
inline constexpr std::uint32_t kAtisMaxDigits = 56;

// The largest value settings text can give: a number or x-word above it
// stands for it.
inline constexpr std::uint32_t kAtisMaxValue = 0x7FFFFFFF;

// Fills `record` from settings text: clears the whole record (its user
// dictionary and lexicon selector too), gives it two new zeroed sub-records
// and stores each statement.  Chunk 0 means 1,024.  kAtisDone; kAtisMissing
// for a missing record or reader; kAtisNoMemory; kAtisSyntax.  On failure
// the sub-records are released and their fields cleared: the record is
// unusable.
int atstUSet(atis* record, void* user, AtaReader reader, std::uint32_t chunk);

// Re-reads settings text into an open session's own record: zeroes both
// sub-records, keeps the main record (given bits accumulate) and stores
// each statement.  0 no session or the session has no settings record;
// kAtisDone; kAtisMissing (no reader, or the record lacks a sub-record);
// kAtisNoMemory (work buffer); kAtisSyntax.  On failure the values stored
// before it stay.
int atstReset(AtiSession* session, void* user, AtaReader reader, std::uint32_t chunk);

// A new settings record filled by atstUSet from an open file (chunk
// 1,024).  1 with *out (OUT) the record; 0 when no file is given or no
// record can be allocated; atstUSet's result (2, 3 or 8) when it fails,
// the record then freed.
int atisrFile(std::FILE* file, atis** out);

// Stores `value` under setting `name`, cut to the field's width, and sets
// the field's given bit or output bit.  0 stored; 1 not stored (an unknown
// name, or a missing record or sub-record).  "atis_ATIOF" stores nothing
// and sets its given bit; "nou2l_atis" stores 0 whatever the value.
int atisrSet(atis* record, const char* name, std::uint32_t value);

// The value of a flag keyword ("atist_FOCUS" 0x40), or 0 for any other word.
std::uint32_t atisrFlag(const char* word);

// Writes every default into the record and into each sub-record present,
// and sets the given mask to 0; the lexicon selector and the user
// dictionary stay.  Nothing happens for a null record.
void atiDefaults(atis* record);
