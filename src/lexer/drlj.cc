// The Japanese lexer's entry points over the shared double-byte lexer.
#include "lexer/drlj.h"

#include "lexer/drlm.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drl\\drlj";
// The character sets this lexer accepts; creation passes them with a count taken from the array's
// size, so a set added here needs no other change.
constexpr int kSets[] = {830, 832};
// The operations in slot order 0 to 7; slot 6 is drljnop, the one slot not handed to the shared
// lexer.
constexpr DrlOps kOps = {drljbind, drljmode, drljsrc, drljstart, drljquery, drljtkn, drljnop, drljfree};

}  // namespace

// The shared double-byte lexer does all creation work, given the Japanese template, these sets,
// the operations and the source name.
void* drljcreate(KernelHandle* kh, plat::Heap* heap) {
  return drlmcreate(kh, heap, kSets, static_cast<int>(sizeof kSets / sizeof kSets[0]), kDrlTemplateJapanese, kOps,
                    kSrc);
}

int drljbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  return drlmbind(lexer, policy, filter, pref);
}
int drljmode(DrlLexer* lexer, int mode) { return drlmmode(lexer, mode); }
int drljsrc(DrlLexer* lexer, std::int32_t* count) { return drlmsrc(lexer, count); }
int drljstart(DrlLexer* lexer, std::int32_t* opcode, char** key) { return drlmstart(lexer, opcode, key); }
int drljquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) { return drlmquery(lexer, text, wildcard); }
int drljtkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) { return drlmtkn(lexer, max, tokens, count); }
// Ignores both arguments and always reports success.
int drljnop(DrlLexer*, int) { return 0; }
int drljfree(void* lexer) { return drlmfree(lexer); }
