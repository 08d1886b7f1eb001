// The Chinese lexer's entry points over the shared double-byte lexer.
#include "lexer/drlc.h"

#include "lexer/drld.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drl\\drlc";
constexpr int kSets[] = {850, 852, 865};
constexpr DrlOps kOps = {drlcbind, drlcmode, drlcsrc, drlcstart, drlcquery, drlctkn, drlcnop, drlcfree};

}  // namespace

void* drlccreate(KernelHandle* kh, plat::Heap* heap) {
  return drldcreate(kh, heap, kSets, static_cast<int>(sizeof kSets / sizeof kSets[0]), kDrlTemplateBasic, kOps, kSrc);
}

int drlcbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  return drldbind(lexer, policy, filter, pref);
}
int drlcmode(DrlLexer* lexer, int mode) { return drldmode(lexer, mode); }
int drlcsrc(DrlLexer* lexer, std::int32_t* count) { return drldsrc(lexer, count); }
int drlcstart(DrlLexer* lexer, std::int32_t* opcode, char** key) { return drldstart(lexer, opcode, key); }
int drlcquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) { return drldquery(lexer, text, wildcard); }
int drlctkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) { return drldtkn(lexer, max, tokens, count); }
int drlcnop(DrlLexer*, int) { return 0; }
int drlcfree(void* lexer) { return drldfree(lexer); }
