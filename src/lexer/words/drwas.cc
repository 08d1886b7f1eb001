// Stem expander: creation, expansion of one word, end of batch, destroy,
// and the errors of stemmer statuses.
//
// One expansion owns two blocks of the session heap, both kept in the
// batch's result node until end of batch:
//   - the output buffer: 4096 bytes, doubled while the stemmer answers that
//     the forms do not fit, holding the forms NUL-separated;
//   - the array of pointers to the forms, sorted by the language
//     comparison, each form once, forms with an apostrophe left out.
#include "lexer/words/drwas.h"

#include <algorithm>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/words/mlsplit.h"
#include "lexer/words/mlst.h"
#include "platform/lexicon/lexicon.h"
#include "platform/nls/lang.h"

namespace {

// Source name of this module in internal errors.
constexpr const char* kSrc = "src\\dr\\drw\\drwas";

// The output buffer stops growing here: no lexicon holds this many forms
// of one word, so a stemmer that keeps asking for more is failing.
constexpr std::size_t kDrwasOutputLimit = std::size_t(1) << 28;

DrwasPrivate* priv_of(DrwaExpander* ex) { return static_cast<DrwasPrivate*>(ex->data); }

// Frees a node with its buffer and array: 0, or 1 when a block was refused.
int free_node(DrwasPrivate* p, DrwasNode* node) {
  int rc = 0;
  rc |= drumfree(p->kh, p->kh->heaps, p->heap, &node->buffer);
  rc |= drumfree(p->kh, p->kh->heaps, p->heap, &node->forms);
  rc |= drumfree(p->kh, p->kh->heaps, p->heap, &node);
  return rc;
}

// Runs mlstexpand into a buffer that grows until the forms fit.  0 with
// *out (session heap) and *count; 1 with the error pushed.
int expand_into(DrwasPrivate* p, const char* word, char** out, int* count) {
  KernelHandle* kh = p->kh;
  std::size_t size = kDrwasOutputBuffer;
  for (;;) {
    char* buf = static_cast<char*>(drumalloc(kh, kh->heaps, p->heap, 1, size, DRUM_HERE));
    if (buf == nullptr) return 1;
    int n = 0;
    const int status = p->stemmer->expand(p->stemmer, word, buf, size, &n);
    if (status == kMlstOk) {
      *out = buf;
      *count = n;
      return 0;
    }
    if (status == kMlstNotFound) {
      langcopy(kh->lang, buf, size, word);  // the word is its own only form
      *out = buf;
      *count = 1;
      return 0;
    }
    drumfree(kh, kh->heaps, p->heap, &buf);
    if (status != lex::kLexTooLong) return drwaserror(kh, status);
    if (size >= kDrwasOutputLimit) {
      return druepushint(kh, 0, kDrwasUnexpected, 0, kSrc, __LINE__, {plat::arg_int(status)});
    }
    size *= 2;
  }
}

}  // namespace

int drwasinit(KernelHandle* kh, DrwaExpander* ex, int /*unused*/, int attribute) {
  ex->data = nullptr;
  ex->expand = drwasexpand;
  ex->end_batch = drwasend;
  ex->destroy = drwasfree;
  auto* p = static_cast<DrwasPrivate*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrwasPrivate), DRUM_HERE));
  if (p == nullptr) return 1;
  const MlstSettings settings{mlstlanguage(attribute), kMlstModeStems, 0, 1};
  int status = kMlstOk;
  MlstObject* st = mlstcreate(kh->heaps, kh->session_heap, &settings, &status);
  if (st == nullptr) {
    drwaserror(kh, status);
    drumfree(kh, kh->heaps, kh->session_heap, &p);
    return 1;
  }
  p->kh = kh;
  p->heap = kh->session_heap;
  p->stemmer = st;
  ex->data = p;
  return 0;
}

int drwasexpand(DrwaExpander* ex, const char* word, char*** forms, int* count) {
  DrwasPrivate* p = priv_of(ex);
  KernelHandle* kh = p->kh;
  char* buf = nullptr;
  int n = 0;
  if (expand_into(p, word, &buf, &n) != 0) return 1;

  // Upper case, as the lexers case the words they index.
  std::size_t used = 0;
  for (int i = 0; i < n; ++i) used += std::strlen(buf + used) + 1;
  langcasen(kh->lang, buf, used);

  char** array = mlsplit(kh, p->heap, buf, n);
  auto* node = array == nullptr
                   ? nullptr
                   : static_cast<DrwasNode*>(drumalloc(kh, kh->heaps, p->heap, 1, sizeof(DrwasNode), DRUM_HERE));
  if (node == nullptr) {
    drumfree(kh, kh->heaps, p->heap, &array);
    drumfree(kh, kh->heaps, p->heap, &buf);
    return 1;
  }
  char** end = array + drwasortunique(kh, array, n);
  end = std::remove_if(array, end, [](const char* t) { return std::strchr(t, '\'') != nullptr; });

  node->buffer = buf;
  node->forms = array;
  node->count = static_cast<int>(end - array);
  drwabatchadd(p->head, p->tail, node);
  *forms = array;
  *count = node->count;
  return 0;
}

int drwasend(DrwaExpander* ex) {
  DrwasPrivate* p = priv_of(ex);
  if (p == nullptr) return 0;
  p->stemmer->reset(p->stemmer);
  int rc = 0;
  for (DrwasNode* node = p->head; node != nullptr;) {
    DrwasNode* next = node->next;
    rc |= free_node(p, node);
    node = next;
  }
  p->head = p->tail = nullptr;
  return rc;
}

int drwasfree(DrwaExpander* ex) {
  DrwasPrivate* p = priv_of(ex);
  if (p == nullptr) return 0;
  int rc = drwasend(ex);
  p->stemmer->free(p->stemmer);
  p->stemmer = nullptr;
  KernelHandle* kh = p->kh;
  rc |= drumfree(kh, kh->heaps, p->heap, &p);
  ex->data = nullptr;
  return rc;
}

int drwaserror(KernelHandle* kh, int status) {
  switch (status) {
    case kMlstOk: return 0;
    case lex::kLexCannotOpen:
    case lex::kLexDamaged:
    case kMlstNoLexicon: {
      char dir[256];
      mlstlexdir(dir, sizeof dir);
      return druepush(kh, 0, kDrwasNoLexicon, 0, {plat::arg_text(dir)});
    }
    case lex::kLexNoMemory:
    case kMlstNoMemory: return druepushint(kh, 0, kDrwasNoMemory, 0, kSrc, __LINE__, {plat::arg_int(status)});
    case lex::kLexAlphabet: return druepush(kh, 0, kDrwasAlphabet, 0, {plat::arg_text("")});
    default: return druepushint(kh, 0, kDrwasUnexpected, 0, kSrc, __LINE__, {plat::arg_int(status)});
  }
}
