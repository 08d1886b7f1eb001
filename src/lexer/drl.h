// What every lexer shares: the token record, the token types, the limits of
// a batch and the class-4 component head with its eight operations.
//
// A lexer turns the plain text of a policy's filter (index mode) or a query
// word handed over by the query side (query mode) into batches of token
// records.  Every lexer object begins with a `DrlLexer` head: a copy of its
// template {class 4, template number, no name} followed by the eight
// operations in slot order.  Callers reach a lexer only through those slots,
// so the basic, double-byte, Korean and theme lexers are interchangeable.
// The component factory calls slot 0 (bind) and slot 7 (destroy) through
// its own function types, so those two take the object as void*.
//
// Calling order: create and bind (the component factory), mode 1, then per
// document start and tokens until a batch ends with a type-7 token (result
// 2); or mode 2, then per query word query and tokens until type 7.  The
// token records of a batch and their texts stay valid until the next tokens
// call; the key buffer until the next start.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

// One token.  A lexer fills an array of these that it owns.
struct DrlToken {
  const char* text;     // NUL-terminated text in the lexer's token-text buffer; null for
                        // tokens without text (types 5, 6, 7)
  std::int32_t offset;  // first character from the start of the document or query text
                        // (bytes for single-byte text, characters otherwise); 0 without text
  std::int32_t value;   // 0 from the word lexers; the theme number of a theme token
  std::uint8_t length;  // bytes of text without the terminator
  std::uint8_t type;    // token type (kDrlType...)
  std::uint8_t flag;    // 0 from the word lexers; the query side refuses any other value
  std::uint8_t weight;  // 1 from the word lexers; a theme token's share
  std::uint8_t span;    // low eight bits of how much source the token covers from its first
                        // character (bytes for the basic lexer, every byte consumed)
};

// Token types.
inline constexpr std::uint8_t kDrlTypeNone = 0;       // a cleared record; never returned
inline constexpr std::uint8_t kDrlTypeWord = 1;       // word
inline constexpr std::uint8_t kDrlTypeNumber = 2;     // number
inline constexpr std::uint8_t kDrlTypeMixed = 4;      // letters mixed with digits
inline constexpr std::uint8_t kDrlTypeSentence = 5;   // end of sentence
inline constexpr std::uint8_t kDrlTypeParagraph = 6;  // end of paragraph
inline constexpr std::uint8_t kDrlTypeEnd = 7;        // end of document or query text
inline constexpr std::uint8_t kDrlTypeWide = 8;       // double-byte token of two or more characters
inline constexpr std::uint8_t kDrlTypeWideOne = 9;    // double-byte single character not ending a run
inline constexpr std::uint8_t kDrlTypeWideTail = 10;  // double-byte character ending a run
inline constexpr std::uint8_t kDrlTypeTheme = 11;     // theme

// True for the token types that carry a word of the text: words, numbers,
// mixed, and the three double-byte types (not theme tokens).
inline bool drlwordtype(std::uint8_t type) {
  switch (type) {
    case kDrlTypeWord:
    case kDrlTypeNumber:
    case kDrlTypeMixed:
    case kDrlTypeWide:
    case kDrlTypeWideOne:
    case kDrlTypeWideTail: return true;
    default: return false;
  }
}

// Limits shared by the word lexers.
inline constexpr int kDrlBatchMax = 256;         // tokens in one batch
inline constexpr int kDrlTextBufferSize = 8192;  // token-text buffer, reused every batch
inline constexpr int kDrlTextMax = 32;           // bytes of a token's stored text
inline constexpr int kDrlDocBufferSize = 8192;   // document buffer
inline constexpr int kDrlKeyBufferSize = 257;    // a text key of at most 256 bytes and its NUL

// Modes of a lexer.
inline constexpr int kDrlModeUnset = 0;
inline constexpr int kDrlModeIndex = 1;
inline constexpr int kDrlModeQuery = 2;

// Template numbers other components test to recognise a lexer kind.
inline constexpr std::uint32_t kDrlTemplateBasic = 1;  // basic (also Korean and Chinese)
inline constexpr std::uint32_t kDrlTemplateTheme = 3;  // theme lexer
inline constexpr std::uint32_t kDrlTemplateJapanese = 5;

struct DrlLexer;

// The eight operations, in slot order.  Results: 0 success, 1 failure (the
// error pushed), 2 end (no more documents, or a batch ending with type 7).
struct DrlOps {
  // slot 0: (lexer, policy id, filter, preference id).  The first call
  // stores all four and prepares the lexer; a later call with the same
  // policy id only replaces the filter (0); another policy id answers 1
  // and changes nothing, pushing nothing.  The filter is a DrlFilter.
  DrdBindLexer bind;
  // slot 1: 1 index mode, 2 query mode.
  int (*mode)(DrlLexer* lexer, int mode);
  // slot 2: forwards to the filter's count (the number of documents).
  int (*precount)(DrlLexer* lexer, std::int32_t* count);
  // slot 3: next document of the filter; its text key's address into *key.
  // A null `key` only resets the scan over the filter's current document.
  int (*start)(DrlLexer* lexer, std::int32_t* opcode, char** key);
  // slot 4: scan the caller's NUL-terminated query text in place;
  // `wildcard` non-zero makes '%' and '_' letters.
  int (*query)(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
  // slot 5: up to `max` tokens (0 or more than the batch limit: the
  // limit) into the lexer's array; *tokens and *count (OUT) describe them.
  int (*tokens)(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
  // slot 6: the policy's reset code; the word lexers do nothing.
  int (*reset)(DrlLexer* lexer, int code);
  // slot 7: frees everything and the object.
  DrdDestroy destroy;
};

// Head of every lexer object: its template, then its operations.
struct DrlLexer {
  DrdTemplate head;  // class 4, template number (kDrlTemplate...), no name
  DrlOps ops;        // the operations in slot order
};
