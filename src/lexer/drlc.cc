// The Chinese lexer's entry points over the shared double-byte lexer.
#include "lexer/drlc.h"

#include "lexer/drlm.h"

namespace {

// Source name handed to creation along with the sets and operations.
constexpr const char* kSrc = "src\\dr\\drl\\drlc";
// Character set ids this lexer accepts; per the header, creation returns null when the session set
// is not among them.
constexpr int kSets[] = {850, 852, 865};
// Operation table in slot order 0 to 7, so each entry's position must match its DrlOps slot.
constexpr DrlOps kOps = {drlcbind, drlcmode, drlcsrc, drlcstart, drlcquery, drlctkn, drlcnop, drlcfree};

}  // namespace

void* drlccreate(KernelHandle* kh, plat::Heap* heap) {
  // The count comes from the array itself, so with three ids it passes 3 and needs no edit when
  // kSets changes.
  return drlmcreate(kh, heap, kSets, static_cast<int>(sizeof kSets / sizeof kSets[0]), kDrlTemplateBasic, kOps, kSrc);
}

int drlcbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  return drlmbind(lexer, policy, filter, pref);
}
int drlcmode(DrlLexer* lexer, int mode) { return drlmmode(lexer, mode); }
int drlcsrc(DrlLexer* lexer, std::int32_t* count) { return drlmsrc(lexer, count); }
int drlcstart(DrlLexer* lexer, std::int32_t* opcode, char** key) { return drlmstart(lexer, opcode, key); }
int drlcquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) { return drlmquery(lexer, text, wildcard); }
int drlctkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) { return drlmtkn(lexer, max, tokens, count); }
// Both arguments are ignored and it always returns 0.
int drlcnop(DrlLexer*, int) { return 0; }
int drlcfree(void* lexer) { return drlmfree(lexer); }
