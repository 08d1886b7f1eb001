// The theme lexer (drlt): a class-4 component (factory row 4, template
// number 3) that hands out the weighted themes of a document or a query as
// theme tokens (type 11) instead of words.
//
// Index mode: the whole document is read through the policy's filter,
// analysed, and its theme list (ataQGen) becomes tokens: every entry a
// token, a level-1 entry starting the next theme number.  Query mode: the
// query text is analysed as a one-paragraph document and its query list
// (ataEGen) becomes tokens, every entry its own theme; with expansion off
// the query text itself is the one theme.  Every token of a batch carries
// the total of the counted shares as its offset; a type-7 token ends each
// batch.  Making the first theme lexer of a kernel handle opens its
// linguistic session (drxf.h).
//
// The analysis library is process-wide: each batch holds one process-wide
// lock while it analyses.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"

namespace plat {
class Heap;
}

inline constexpr std::uint32_t kDrltFactoryRow = 4;    // object number in the lexer factory table
inline constexpr std::uint32_t kDrltTextSize = 33280;  // text buffer of a batch
inline constexpr std::uint32_t kDrltTokens = 2048;     // token records of a batch, the type-7 one included
inline constexpr std::uint32_t kDrltTextMax = 64;      // bytes of a theme token's text
inline constexpr int kDrltIndexLimit = 32;             // themes of a document
inline constexpr int kDrltQueryLimit = 16;             // themes of a query
inline constexpr int kDrltErrNoSession = 11422;        // the linguistic session cannot be opened

// The message printed on the kernel's output when the analysis fails.
inline constexpr const char* kDrltFailure = "Dovrane functionality error\n";

// Entry flags that the query filters test (atathm.h).
inline constexpr std::uint32_t kDrltRequired = 0x20000;  // head usable as a query term
inline constexpr std::uint32_t kDrltVariant = 0x40;      // alternative form
inline constexpr std::uint32_t kDrltRelated = 0x80;      // related name

struct DrltLexer {
  DrlLexer head;                // {class 4, template 3, no name} and the eight operations
  KernelHandle* kh;             // the kernel handle
  plat::Heap* heap;             // heap the object and its buffers come from
  std::int32_t pref;            // preference, -1 until bound
  std::int32_t policy;          // policy id, -1 until bound
  int mode;                     // 0, 1 index, 2 query
  DrlFilter* filter;            // the policy's filter
  char key[kDrlKeyBufferSize];  // key of the current document
  const char* query;            // the caller's query text
  std::uint32_t text_size;      // bytes of `text`
  DrlToken* tokens;             // token records
  char* text;                   // texts of the tokens
  std::uint32_t used;           // bytes of `text` in use
  std::uint32_t token_size;     // records of `tokens`
  std::int32_t expand;          // query expansion: 1 after a mode is set
};

// Makes a theme lexer, opening the handle's linguistic session first when
// it has none.  Null with 11422 (the session cannot be opened) or 11102
// (the character set is not single-byte) pushed.
void* drltcreate(KernelHandle* kh, plat::Heap* heap);

int drltbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drltmode(DrlLexer* lexer, int mode);
int drltsrc(DrlLexer* lexer, std::int32_t* count);
// Index mode only: the filter's next document, its key into *key.  A null
// `key` answers 1.
int drltstart(DrlLexer* lexer, std::int32_t* opcode, char** key);
// Query mode only: the caller's text (kept until the batch) and the
// expansion switch.
int drltquery(DrlLexer* lexer, const char* text, std::uint8_t expand);
// The batch of the document or the query: 2, or 1 on failure.  `max`
// themes (0: 32 in index mode, 16 in query mode; a larger value: those).
int drlttkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drltnop(DrlLexer* lexer, int code);
int drltfree(void* lexer);

// The document reader handed to the analysis: the filter's text until the
// buffer is full (1) or the filter stops (0).
struct DrltSource {
  KernelHandle* kh;
  DrlFilter* filter;
};
int drltread(void* source, char* buffer, std::uint32_t size, std::uint32_t* count);
// The receiver of paragraph places: nothing is done with them.
void drltparas(void* user, const std::uint32_t* offsets, const std::uint32_t* lengths, std::uint32_t count);

// Registers the theme lexer as row 4 of the lexer class.  0, or 1.
int drxregister();
