// The settings record's names, widths, defaults and given bits, the flag
// keywords, and the operations over them (see atis.h).
//
// Every setting is one row of a table below; atisrSet and atiDefaults read
// nothing else, so a name, a default or a bit lives in one place.
#include <cstddef>
#include <cstring>

#include "linguistic/atis.h"

namespace {

// One value of the main record.
struct MainField {
  // Matched against the statement word with strcmp, so it must be written exactly, case included;
  // no two rows of the three tables share a name.
  const char* name;      // statement name
  // Byte offset from offsetof; put adds it to the record's address, so the row works for any
  // member without naming it.
  std::size_t offset;    // offset of the field in atis
  // Must equal the size of the member at the offset: put writes exactly this many bits there, and
  // a wider width would overwrite the next member.
  int width;             // 8, 16 or 32 bits
  // OR-ed into `given` by atisrSet, never by atiDefaults; several rows can share one bit, as the
  // three strip rows share 0x8.
  std::uint32_t given;   // given bit it sets (0: none)
  // OR-ed into output_atis on each store, so thememask_atis or the index fields count as in use
  // once named. An output_atis statement read later replaces the whole value, and the bit then
  // stays only if that value has it.
  std::uint32_t output;  // bit of output_atis it sets (0: none)
  // Written by atiDefaults through put, so it too is cut to the width.
  std::uint32_t value;   // default
  // Only the nou2l_atis row sets this; its statement still sets given bit 0x200 and its value is
  // dropped.
  bool zero;             // stores 0 whatever the value ("nou2l_atis")
};

// The main-record settings, searched in this order by atisrSet and all written by atiDefaults.
// `lexicon`, `udict`, `given` and the sub-record pointers have no row, so no statement or default
// touches them.
constexpr MainField kMain[] = {
    {"output_atis", offsetof(atis, output_atis), 32, kAtisGivenOutput, 0, 0x3B, false},
    {"thmctr_atis", offsetof(atis, thmctr_atis), 32, kAtisGivenThmctr, 0, 0x2F77, false},
    {"scale_atis", offsetof(atis, scale_atis), 8, kAtisGivenScale, 0, 7, false},
    {"thememask_atis", offsetof(atis, thememask_atis), 16, 0, kAtisOutThemeMask, 0xFFFF, false},
    {"indexmask_atis", offsetof(atis, indexmask_atis), 16, 0, kAtisOutIndex, 0, false},
    {"indexmode_atis", offsetof(atis, indexmode_atis), 16, 0, kAtisOutIndex, 0, false},
    {"mcount_atis", offsetof(atis, mcount_atis), 32, kAtisGivenMcount, 0, 0, false},
    {"idxloc_atis", offsetof(atis, idxloc_atis), 32, kAtisGivenIdxloc, 0, 0, false},
    {"strpqt1_atis", offsetof(atis, strpqt1_atis), 32, kAtisGivenStrip, 0, 1, false},
    {"strpqt2_atis", offsetof(atis, strpqt2_atis), 32, kAtisGivenStrip, 0, 1, false},
    {"lower_atis", offsetof(atis, lower_atis), 32, kAtisGivenStrip, 0, 1, false},
    {"u2l_atis", offsetof(atis, u2l_atis), 32, kAtisGivenU2l, 0, 1, false},
    {"nou2l_atis", offsetof(atis, nou2l_atis), 32, kAtisGivenU2l, 0, 0, true},
    {"dpropn_atis", offsetof(atis, dpropn_atis), 8, kAtisGivenDpropn, 0, 20, false},
    {"dtopic_atis", offsetof(atis, dtopic_atis), 8, kAtisGivenDtopic, 0, 20, false},
    {"nnconcs_atis", offsetof(atis, nnconcs_atis), 8, kAtisGivenNnconcs, 0, 1, false},
    {"npnconcs_atis", offsetof(atis, npnconcs_atis), 8, kAtisGivenNpnconcs, 0, 1, false},
};

// The statement that stores nothing: it asks an opened session for its
// debug file.
constexpr const char* kDebugName = "atis_ATIOF";

// One value of a sub-record.
template <typename Record>
struct SubField {
  // Compared exactly, as in kMain.
  const char* name;              // statement name
  // A pointer to member, so one loop can read or write any field of a sub-record through
  // `record->aties->*member`.
  std::int32_t Record::*member;  // the value
  // Stored unchanged by atiDefaults; the record fields are signed, so defaults up to 300000 fit.
  std::int32_t value;            // default
};

// Each sets bit 0x1 of output_atis (the record is in use) and no given bit.
constexpr SubField<aties> kAties[kAtiesCount] = {
    {"AdjsInRow_aties", &aties::AdjsInRow_aties, 4},
    {"Adjs_aties", &aties::Adjs_aties, 4},
    {"AdvsInRow_atie", &aties::AdvsInRow_atie, 5},
    {"ChoppyWrds_aties", &aties::ChoppyWrds_aties, 0},
    {"DescWrds_aties", &aties::DescWrds_aties, 11},
    {"ExpEls_aties", &aties::ExpEls_aties, 4},
    {"ExpWrd_aties", &aties::ExpWrd_aties, 9},
    {"Interruptions_aties", &aties::Interruptions_aties, 5},
    {"Intros_aties", &aties::Intros_aties, 4},
    {"Mods1_aties", &aties::Mods1_aties, 4},
    {"Mods2_aties", &aties::Mods2_aties, 49},
    {"Noms1_aties", &aties::Noms1_aties, 2},
    {"Noms2_aties", &aties::Noms2_aties, 7},
    {"NounPhrs_aties", &aties::NounPhrs_aties, 5},
    {"NounsInRow_aties", &aties::NounsInRow_aties, 5},
    {"Nouns_aties", &aties::Nouns_aties, 4},
    {"PrepPhrs_aties", &aties::PrepPhrs_aties, 7},
    {"Pronouns_aties", &aties::Pronouns_aties, 7},
    {"Punctuation_aties", &aties::Punctuation_aties, 5},
    {"RelClauses_aties", &aties::RelClauses_aties, 3},
    {"SentLen_aties", &aties::SentLen_aties, 27},
    {"SubClauses_aties", &aties::SubClauses_aties, 8},
    {"VerbPhrs_aties", &aties::VerbPhrs_aties, 6},
    {"VerbsInPhr_aties", &aties::VerbsInPhr_aties, 4},
};

// Each sets given bit 0x800.
constexpr SubField<atits> kAtits[kAtitsCount] = {
    {"MnThm_atits", &atits::MnThm_atits, 40},
    {"SdThm_atits", &atits::SdThm_atits, 45},
    {"TrdThm_atits", &atits::TrdThm_atits, 50},
    {"Dovrane_atits", &atits::Dovrane_atits, 80},
    {"MnPhr_atits", &atits::MnPhr_atits, 90},
    {"MnTpc_atits", &atits::MnTpc_atits, 70},
    {"SdTpc_atits", &atits::SdTpc_atits, 15},
    {"MnDevTpc_atits", &atits::MnDevTpc_atits, 110},
    {"MnPrxDevTpc_atits", &atits::MnPrxDevTpc_atits, 130},
    {"HdWrds_atits", &atits::HdWrds_atits, 100},
    {"PrprNm_atits", &atits::PrprNm_atits, 10},
    {"Description_atits", &atits::Description_atits, 10},
    {"NmTpcs_atits", &atits::NmTpcs_atits, 80},
    {"TpcIndA_atits", &atits::TpcIndA_atits, 200},
    {"TpcIndB_atits", &atits::TpcIndB_atits, 100},
    {"Definition_atits", &atits::Definition_atits, 80},
    {"DevPrprNm_atits", &atits::DevPrprNm_atits, 20},
    {"Orienter_atits", &atits::Orienter_atits, 75},
    {"MnRx_atits", &atits::MnRx_atits, 50},
    {"MnRxNoPrep_atits", &atits::MnRxNoPrep_atits, 25},
    {"MnRxSimSubj_atits", &atits::MnRxSimSubj_atits, 25},
    {"SubSubjStr_atits", &atits::SubSubjStr_atits, 50},
    {"MnNoRx_atits", &atits::MnNoRx_atits, 50},
    {"NTheme_atits", &atits::NTheme_atits, 5},
    {"NotValid_atits", &atits::NotValid_atits, 0},
    {"WeakAction_atits", &atits::WeakAction_atits, 50},
    {"Action_atits", &atits::Action_atits, 83},
    {"WeakThm_atits", &atits::WeakThm_atits, 91},
    {"WeakMod_atits", &atits::WeakMod_atits, 50},
    {"Metafor_atits", &atits::Metafor_atits, 50},
    {"NThmAct1_atits", &atits::NThmAct1_atits, 50},
    {"StrOrtr1_atits", &atits::StrOrtr1_atits, 50},
    {"NThmAct2_atits", &atits::NThmAct2_atits, 50},
    {"StrOrtr2_atits", &atits::StrOrtr2_atits, 50},
    {"Useless_atits", &atits::Useless_atits, 50},
    {"CnRxPl1_atits", &atits::CnRxPl1_atits, 50},
    {"CnRxNPl1_atits", &atits::CnRxNPl1_atits, 50},
    {"NomInc_atits", &atits::NomInc_atits, 100},
    {"ActCnRx1_atits", &atits::ActCnRx1_atits, 100},
    {"CnRxPl2_atits", &atits::CnRxPl2_atits, 50},
    {"CnRxNPl2_atits", &atits::CnRxNPl2_atits, 50},
    {"ActCnRx2_atits", &atits::ActCnRx2_atits, 100},
    {"CnRxPl3_atits", &atits::CnRxPl3_atits, 50},
    {"CnRxNPl3_atits", &atits::CnRxNPl3_atits, 50},
    {"Par1Inc_atits", &atits::Par1Inc_atits, 150},
    {"Par2Inc_atits", &atits::Par2Inc_atits, 120},
    {"Sent1Inc_atits", &atits::Sent1Inc_atits, 120},
    {"Read_atits", &atits::Read_atits, 77},
    {"ParMin_atits", &atits::ParMin_atits, 200000},
    {"DocMin_atits", &atits::DocMin_atits, 300000},
    {"AbsFormula_atits", &atits::AbsFormula_atits, 2},
    {"AbsMaxPercent_atits", &atits::AbsMaxPercent_atits, 1},
    {"AbsDepth_atits", &atits::AbsDepth_atits, 1},
    {"AbsMaxTopics_atits", &atits::AbsMaxTopics_atits, 4},
    {"POVMaxSize_atits", &atits::POVMaxSize_atits, 5},
    {"POVMaxTopics_atits", &atits::POVMaxTopics_atits, 8},
    {"POVMaxPercent_atits", &atits::POVMaxPercent_atits, 5},
};

// Flag keywords of settings text.
struct Flag {
  // The keyword as settings text writes it.
  const char* word;
  // Values repeat across groups: atitl_MnThm, atisos_DOCUMENT, atiso_EDIT and atist_CONCEPT are
  // all 1, so the value alone does not tell which group a keyword belongs to.
  std::uint32_t value;
};

// Stringises the constant's own name, so the keyword text can never drift from the constant:
// ATIS_FLAG(atist_FOCUS) gives {"atist_FOCUS", 0x40}.
#define ATIS_FLAG(name) \
  { #name, name }
// No entry is 0, so atisrFlag's 0 can only mean an unknown word.
constexpr Flag kFlags[] = {
    ATIS_FLAG(atitl_MnThm),     ATIS_FLAG(atitl_SdThm),     ATIS_FLAG(atitl_TrdThm),
    ATIS_FLAG(atitl_Dovrane),   ATIS_FLAG(atitl_MnPhr),     ATIS_FLAG(atitl_MnTpc),
    ATIS_FLAG(atitl_SdTpc),     ATIS_FLAG(atitl_MnDevTpc),  ATIS_FLAG(atitl_MnPrxDevTpc),
    ATIS_FLAG(atitl_HdWrds),    ATIS_FLAG(atitl_PrprNm),    ATIS_FLAG(atitl_Description),
    ATIS_FLAG(atitl_NmTpcs),    ATIS_FLAG(atitl_TpcInd),    ATIS_FLAG(atitl_Definition),
    ATIS_FLAG(atitl_DevPrprNm), ATIS_FLAG(atisos_DOCUMENT), ATIS_FLAG(atisos_PARAGRAPH),
    ATIS_FLAG(atisos_SENTENCE), ATIS_FLAG(atiso_EDIT),      ATIS_FLAG(atiso_INDEX),
    ATIS_FLAG(atiso_RATING),    ATIS_FLAG(atiso_THMVEC),    ATIS_FLAG(atiso_ERRTHM),
    ATIS_FLAG(atiso_CAT),       ATIS_FLAG(atist_CONCEPT),   ATIS_FLAG(atist_THMVEC),
    ATIS_FLAG(atist_STATS),     ATIS_FLAG(atist_UCONC),     ATIS_FLAG(atist_PNCONC),
    ATIS_FLAG(atist_PLCCONC),   ATIS_FLAG(atist_FOCUS),     ATIS_FLAG(atist_LRNADJ),
    ATIS_FLAG(atist_FRCPLC),    ATIS_FLAG(atist_HYPHEN),    ATIS_FLAG(atist_ALLCAP),
    ATIS_FLAG(atist_PHRASE),    ATIS_FLAG(atist_ALLLOW),    ATIS_FLAG(atist_NOABS),
    ATIS_FLAG(atist_LRNDB),     ATIS_FLAG(atist_NOPND),     ATIS_FLAG(atist_THMGRM),
    ATIS_FLAG(atist_POVCON),    ATIS_FLAG(atist_ABSF1),     ATIS_FLAG(atist_ABSFL),
    ATIS_FLAG(atist_LEARN),
};
#undef ATIS_FLAG

// Writes `value` cut to the field's width.
void put(atis* record, const MainField& f, std::uint32_t value) {
  // Byte arithmetic, since the fields differ in type; memcpy then writes without a typed pointer
  // to the member.
  unsigned char* at = reinterpret_cast<unsigned char*>(record) + f.offset;
  if (f.width == 8) {
    // The cast keeps the low bits: 0x1FF stored in scale_atis becomes 0xFF, and 0x12345 in a
    // 16-bit mask becomes 0x2345.
    const auto v = static_cast<std::uint8_t>(value);
    std::memcpy(at, &v, sizeof v);
  } else if (f.width == 16) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(at, &v, sizeof v);
  } else {
    // Any width other than 8 or 16 is taken as 32.
    std::memcpy(at, &value, sizeof value);
  }
}

}  // namespace

// Searches kMain, then the debug statement, then kAties, then kAtits, stopping at the first match.
int atisrSet(atis* record, const char* name, std::uint32_t value) {
  // A record missing either sub-record refuses every name, main-record ones too.
  if (record == nullptr || record->aties == nullptr || record->atits == nullptr || name == nullptr) return 1;
  for (const MainField& f : kMain) {
    if (std::strcmp(name, f.name) != 0) continue;
    // Only the matched field changes; the field's bits are OR-ed in afterwards, so earlier given
    // bits stay.
    put(record, f, f.zero ? 0 : value);
    record->given |= f.given;
    record->output_atis |= f.output;
    return 0;
  }
  // Only asks the session for its debug file: atiOpen opens one when this bit is set.
  if (std::strcmp(name, kDebugName) == 0) {
    record->given |= kAtisGivenDebug;
    return 0;
  }
  for (const auto& f : kAties) {
    if (std::strcmp(name, f.name) != 0) continue;
    // The uint32 becomes a signed value; anything up to kAtisMaxValue keeps its number.
    record->aties->*f.member = static_cast<std::int32_t>(value);
    // Bit 0x1 of output_atis is what makes atiCopySet copy the aties sub-record into a session.
    record->output_atis |= atiso_EDIT;
    return 0;
  }
  for (const auto& f : kAtits) {
    if (std::strcmp(name, f.name) != 0) continue;
    record->atits->*f.member = static_cast<std::int32_t>(value);
    // One bit for all 57 values: atiCopySet then copies the whole atits record, values the text
    // left at 0 included.
    record->given |= kAtisGivenAtits;
    return 0;
  }
  return 1;
}

// Linear search over kFlags with exact, case-sensitive compare.
std::uint32_t atisrFlag(const char* word) {
  for (const Flag& f : kFlags)
    if (std::strcmp(word, f.word) == 0) return f.value;
  return 0;
}

// Leaves `lexicon` and `udict` alone, so atiOpen can clear or set the dictionary after this.
void atiDefaults(atis* record) {
  if (record == nullptr) return;
  // put adds no given or output bits, so the output bits come only from output_atis's own default.
  for (const MainField& f : kMain) put(record, f, f.value);
  // Cleared after the stores, so a record holding only defaults counts as naming nothing.
  record->given = 0;
  // Each sub-record is skipped on its own when absent, so the main values are still set.
  if (record->aties != nullptr)
    for (const auto& f : kAties) record->aties->*f.member = f.value;
  if (record->atits != nullptr)
    for (const auto& f : kAtits) record->atits->*f.member = f.value;
}
