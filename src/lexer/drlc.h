// The Chinese lexer: row 5 of the lexer class, the double-byte scanner
// (drlm.h) over the tables of GB2312 (850), GBK (852) and BIG5 (865).
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"

// Creates a Chinese lexer; null with 11102 (kind 2, the set's name) when
// the session character set is not one of its sets.
void* drlccreate(KernelHandle* kh, plat::Heap* heap);

// The operations (slots 0 to 7); see DrlOps for the contracts.  Bind takes
// one attribute, the pair mode (8): 1 indexes single characters, any other
// value pairs (the default, 2); any other attribute is internal error 100.
int drlcbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drlcmode(DrlLexer* lexer, int mode);
int drlcsrc(DrlLexer* lexer, std::int32_t* count);
int drlcstart(DrlLexer* lexer, std::int32_t* opcode, char** key);
int drlcquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
int drlctkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drlcnop(DrlLexer* lexer, int code);
int drlcfree(void* lexer);
