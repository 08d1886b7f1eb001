// The parse entry: parses one query text into a parse block, tying the
// lexer, the parse engine and the semantic actions together and turning
// every failure into an error on the error stack with its line and column.
//
// With the new-block flag a fresh 65,536-byte block is made; without it the
// caller's block receives the new nodes and texts (the expansion passes
// re-parse the texts that stored queries and calls return this way).  The
// parser state lives for one parse; its modes start at 0 every time.
#include <cstdio>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/drp.h"

namespace {

const bs::Operations kQueryOps = {drpltoken, drpaalloc, drparealloc, drpafree, nullptr, drpeerror, drplsubst};

void init_token(bs::Token* k, std::int16_t code) {
  std::memset(k, 0, sizeof *k);
  k->code = code;
  k->file = "stdin";
  k->six = 6;
}

}  // namespace

void drpmstate(DrpState* ps, KernelHandle* kh, DrpBlock* block, const char* first_name, const char* text,
               DruhTable* keywords, int theme) {
  ps->kh = kh;
  ps->keywords = keywords;
  ps->first_name = first_name;
  ps->text = text != nullptr ? text : "";
  ps->theme = theme;
  ps->block = block;
  ps->param_mode = ps->sqe_mode = ps->brace_mode = ps->close_pending = 0;
  ps->error_flagged = 0;
  ps->token_count = 0;
  ps->offset = 0;
  init_token(&ps->current, 0);
  init_token(&ps->error_token, kDrpTokError);
  const std::size_t len = std::strlen(ps->text);
  ps->it.start(kh->lang, ps->text, len < kDrpTextLimit ? len : kDrpTextLimit);
}

int drpmparse(KernelHandle* kh, DrpBlock** block, const char* first_name, const char* text, DruhTable* keywords,
              int new_block, int theme) {
  // The read iterator covers 65,535 bytes: a longer query is refused rather
  // than cut short and run as a different query.
  const std::size_t len = text != nullptr ? std::strlen(text) : 0;
  if (len > kDrpTextLimit) {
    const std::int32_t n = static_cast<std::int32_t>(len);
    return druepush(kh, 0, kDrpTooLong, plat::kKindWarning,
                    {plat::arg_i32p(&n), plat::arg_int(static_cast<std::int32_t>(kDrpTextLimit))});
  }

  auto* ps = static_cast<DrpState*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrpState), "drpm", __LINE__));
  DrpBlock* b = nullptr;
  if (ps != nullptr) {
    if (new_block) {
      // Only the header is cleared: nodes are cleared as they are taken
      // and strings written before they are read, and clearing the whole
      // block cost a short query more than its parse.
      b = static_cast<DrpBlock*>(drumget(kh, kh->heaps, kh->request_heap, kDrpFirstBlock, "drpm", __LINE__));
      if (b != nullptr) {
        std::memset(static_cast<void*>(b), 0, sizeof(DrpBlock));
        drpminit(b, kDrpFirstBlock, kh);
      }
    } else {
      b = *block;
    }
  }
  if (ps == nullptr || b == nullptr) {
    std::fputs("drpmparse: building the parser state failed\n", stderr);
    if (ps != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &ps);
    return 1;
  }
  drpmstate(ps, kh, b, first_name, text, keywords, theme);

  const int result = drpgprun(ps, &kQueryOps, 0, 0);
  *block = ps->block;

  int rc = 0;
  if (result != 0) {
    ps->error_flagged = 1;
    rc = 1;
  } else if (ps->block->error.code != 0) {
    if (!ps->error_flagged) {
      ps->error_flagged = 1;
      drpeposition(kh, &ps->block->error, ps->text);
    }
    rc = 1;
  }
  drumfree(kh, kh->heaps, kh->request_heap, &ps);
  return rc;
}
