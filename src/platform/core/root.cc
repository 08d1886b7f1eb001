// Services root: the process-wide, reference-counted entry to the core
// services, and program registration.
#include "platform/core/root.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/file.h"
#include "platform/core/formatter.h"
#include "platform/core/heap.h"

namespace plat {
namespace {

std::mutex g_root_mutex;  // guards the two below and the program name
Root* g_root = nullptr;   // the root while referenced
long g_root_refs = 0;     // references handed out
std::string g_program;    // name registered last

// The error service each thread made last (the kernel handle's).
thread_local ErrorService* t_errors = nullptr;

Formatter* lsf_instantiate(const lang::Handle* h) {
  // Consults failure injection so tests can make formatter instantiation fail.
  if (HeapManager::inject_failure()) return nullptr;
  return new (std::nothrow) Formatter(h);
}
void lsf_destroy(Formatter* f) { delete f; }

// The one table that both component() and platregister search by name.
const Component kComponents[] = {
    {"lsf", lsf_instantiate, lsf_destroy},
};

}  // namespace

Root::Root() : heaps_(new HeapManager) {}

Root::~Root() { delete heaps_; }

void* Root::allocate(std::size_t size, const char* file, int line) {
  // A count of 1 gives zero-filled bytes from the top heap. Blocks not released live until the
  // root's heap manager is destroyed.
  return heaps_->allocate_zeroed(heaps_->top(), 1, size, file, line);
}

void Root::release_block(void* block) {
  // A block of another heap is refused by free and nothing is freed; its result is not checked
  // here.
  if (block) heaps_->free(heaps_->top(), block);
}

const Component* Root::component(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const Component& c : kComponents)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

ErrorService* Root::create_error_service(const char*, int) {
  if (HeapManager::inject_failure()) return nullptr;
  ErrorService* es = new (std::nothrow) ErrorService;
  // Only a successful creation replaces this thread's current service. Destroying an older service
  // leaves a newer one current.
  if (es) t_errors = es;
  return es;
}

void Root::destroy_error_service(ErrorService* service) {
  if (service == nullptr) return;
  if (t_errors == service) t_errors = nullptr;
  delete service;
}

ErrorService* Root::errors() const { return t_errors; }

FileService& Root::files() { return file_service(); }

Root* platroot(int) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  // The first reference makes the root. A failed allocation answers null without counting a
  // reference.
  if (g_root == nullptr) {
    g_root = new (std::nothrow) Root;
    if (g_root == nullptr) return nullptr;
  }
  ++g_root_refs;
  return g_root;
}

int platrelease(Root* root) {
  if (root == nullptr) return 1;
  std::lock_guard<std::mutex> lock(g_root_mutex);
  // A pointer to an earlier, already destroyed root, or a call with no references left, is
  // refused, so the count never goes negative.
  if (root != g_root || g_root_refs <= 0) return 1;
  if (--g_root_refs == 0) {
    delete g_root;
    g_root = nullptr;
  }
  return 0;
}

long platrootrefs() {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  return g_root_refs;
}

int platregister(const char* program, std::initializer_list<const char*> components) {
  // Every name is checked even after an unknown one, and a null name counts as unknown. The
  // program name is stored whatever rc is.
  int rc = 0;
  for (const char* name : components) {
    bool known = false;
    for (const Component& c : kComponents)
      if (name && std::strcmp(c.name, name) == 0) known = true;
    if (!known) rc = 1;
  }
  std::lock_guard<std::mutex> lock(g_root_mutex);
  g_program = program ? program : "";
  return rc;
}

const char* platprogram() {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  // The pointer may be invalidated by the next platregister, which reassigns g_program.
  return g_program.c_str();
}

}  // namespace plat
