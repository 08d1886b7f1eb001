// Life of the kernel handle: creation in its fixed order (services root,
// the handle, heaps, formatter, national-language state, error service),
// destruction, and the recycling of the request heap.
//
// Creation releases everything it made when a later step fails, so a failed
// dracncreate leaves nothing behind (the services root included).
#include <new>

#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "platform/core/file.h"
#include "platform/core/formatter.h"
#include "platform/core/heap.h"
#include "platform/core/root.h"
#include "platform/nls/lang.h"

namespace {

// Name of the formatter component every handle uses.
constexpr const char* kFormatterComponent = "lsf";

// Writes a fixed text on `to` (standard output when null) and flushes it
// (used before the error service exists).
void say(plat::File* to, const char* text) {
  plat::FileService& fs = plat::file_service();
  if (to == nullptr) to = fs.std_out();
  fs.write(to, text, std::char_traits<char>::length(text));
  fs.flush(to);
}

// The session heap and the request heap, children of the top heap.  0/1.
int dracnheaps(KernelHandle* kh) {
  kh->heaps = &kh->root->heaps();
  if (kh->heaps->create_heap(&kh->session_heap, kh->heaps->top(), __FILE__, __LINE__, "session heap") != 0) return 1;
  if (kh->heaps->create_heap(&kh->request_heap, kh->heaps->top(), __FILE__, __LINE__, "request heap") != 0) return 1;
  return 0;
}

// The "lsf" formatter instance, made with the language handle (still null
// here: the formatter is made before the national-language state).  0/1.
int dracnfmt(KernelHandle* kh) {
  const plat::Component* c = kh->root->component(kFormatterComponent);
  if (c == nullptr) return 1;
  kh->formatter = c->instantiate(kh->lang);
  return kh->formatter ? 0 : 1;
}

// The national-language state from NLS_LANG, or the defaults when it is not
// set.  A language, territory or character set that NLS_LANG names but that
// is unknown ends the creation.  0/1.
int dracnnls(KernelHandle* kh, plat::File* notes) {
  void* mem = kh->root->allocate(sizeof(lang::Area), __FILE__, __LINE__);
  if (mem == nullptr) return 1;
  kh->nls_area = new (mem) lang::Area{};
  langinit(kh->nls_area, 0, 0, 0);
  const lang::Handle* h = langenv(kh->nls_area);
  if (h == nullptr) {
    switch (kh->nls_area->status) {
      case 18: say(notes, "NLS_LANG language invalid.\n"); return 1;
      case 19: say(notes, "NLS_LANG territory invalid.\n"); return 1;
      case 20: say(notes, "NLS_LANG character set invalid.\n"); return 1;
      default: say(notes, "NLS_LANG not set - using defaults.\n"); break;
    }
  }
  kh->lang = langcurrent(kh->nls_area, h);
  langcsname(kh->lang, kh->charset_name, sizeof kh->charset_name, kh->nls_area);
  return 0;
}

// Releases whatever part of the handle exists, in the order heaps,
// formatter, error service, national-language area, the handle, the root.
void release_all(KernelHandle* kh) {
  plat::Root* root = kh->root;
  if (kh->heaps) {
    if (kh->session_heap) kh->heaps->destroy_heap(kh->session_heap);
    if (kh->request_heap) kh->heaps->destroy_heap(kh->request_heap);
    kh->session_heap = kh->request_heap = nullptr;
  }
  if (kh->formatter) {
    if (const plat::Component* c = root->component(kFormatterComponent)) c->destroy(kh->formatter);
    kh->formatter = nullptr;
  }
  druedone(kh);
  if (kh->nls_area) {
    kh->nls_area->~Area();
    root->release_block(kh->nls_area);
  }
  kh->~KernelHandle();
  root->release_block(kh);
  plat::platrelease(root);
}

}  // namespace

int dracncreate(KernelHandle** out, plat::File* notes) {
  if (out == nullptr) return 1;
  plat::Root* root = plat::platroot(1);
  if (root == nullptr) return 1;
  void* mem = root->allocate(sizeof(KernelHandle), __FILE__, __LINE__);
  if (mem == nullptr) {
    plat::platrelease(root);
    return 1;
  }
  KernelHandle* kh = new (mem) KernelHandle{};  // zero-filled, areas initialised
  kh->root = root;
  if (dracnheaps(kh) != 0 || dracnfmt(kh) != 0 || dracnnls(kh, notes) != 0 || drueinit(kh) != 0) {
    release_all(kh);
    return 1;
  }
  *out = kh;
  return 0;
}

int dracndestroy(KernelHandle** kh) {
  if (kh == nullptr || *kh == nullptr) return 0;
  release_all(*kh);
  *kh = nullptr;
  return 0;
}

int dracnresetheap(KernelHandle* kh) {
  if (kh->request_heap) {
    kh->heaps->destroy_heap(kh->request_heap);
    kh->request_heap = nullptr;
  }
  if (kh->heaps->create_heap(&kh->request_heap, kh->heaps->top(), __FILE__, __LINE__, "request heap") != 0) {
    druehook(kDrgNoMemory);
    return druepush(kh, 0, kDrgNoMemory, plat::kKindSevere);
  }
  return 0;
}
