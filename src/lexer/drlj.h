// The Japanese lexer: row 2 of the lexer class, the double-byte scanner
// (drlm.h) over the tables of JA16EUC (830) and JA16SJIS (832).
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"

// Creates a Japanese lexer; null with 11102 (kind 2, the set's name) when
// the session character set is not one of its sets.
void* drljcreate(KernelHandle* kh, plat::Heap* heap);

// The operations (slots 0 to 7); see DrlOps for the contracts.  Bind takes
// one attribute, the pair mode (8): 1 indexes single characters, any other
// value pairs (the default, 2); any other attribute is internal error 100.
int drljbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drljmode(DrlLexer* lexer, int mode);
int drljsrc(DrlLexer* lexer, std::int32_t* count);
int drljstart(DrlLexer* lexer, std::int32_t* opcode, char** key);
int drljquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
int drljtkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drljnop(DrlLexer* lexer, int code);
int drljfree(void* lexer);
