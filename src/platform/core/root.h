// Services root of the core services.
//
// One process-wide root, reference counted: platroot() hands it out (making
// it on first use) and platrelease() gives it back; the last release
// destroys it with its heap manager and every heap in it.  Through the root
// a caller reaches the allocator, the heap manager, components by name (the
// "lsf" message formatter), the factory of error services and the file
// service.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace lang {
struct Handle;
}

namespace plat {

class HeapManager;
class ErrorService;
class Formatter;
class FileService;

// A component that can be asked for by name.  Only the message formatter
// "lsf" exists.
struct Component {
  const char* name;                                  // name callers ask for
  Formatter* (*instantiate)(const lang::Handle* h);  // new instance, or null
  void (*destroy)(Formatter* instance);              // frees an instance
};

class Root {
 public:
  Root();
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // The root's allocator: `size` zero-filled bytes from the top heap, or
  // null when memory is exhausted.  release_block() gives a block back.
  void* allocate(std::size_t size, const char* file, int line);
  void release_block(void* block);

  // The heap manager (one per root).
  HeapManager& heaps() { return *heaps_; }

  // The component named `name`, or null when none is known by that name.
  const Component* component(const char* name) const;

  // Factory of error services: a new service (null when memory is
  // exhausted).  The charset name and the number are kept for the record.
  // The new service becomes the one errors() gives on this thread.
  ErrorService* create_error_service(const char* charset_name, int n);
  void destroy_error_service(ErrorService* service);

  // The error service made last on this thread and not yet destroyed (the
  // kernel handle's), or null.
  ErrorService* errors() const;

  // The file service.
  FileService& files();

  // Start text of joined error stacks (empty).
  const char* start_text() const { return ""; }

 private:
  HeapManager* heaps_;  // owned heap manager
};

// The services root (`mode` is accepted, 0 or 1, and changes nothing);
// null when it cannot be made.  Each call takes a reference.
Root* platroot(int mode);

// Gives back one reference; the last destroys the root.  0; 1 for null.
int platrelease(Root* root);

// References to the root held now (0 when it does not exist); for tests
// that check a failed start-up gave its reference back.
long platrootrefs();

// Registers the program under `program` with the components it uses.  0
// when every named component is known, else 1.
int platregister(const char* program, std::initializer_list<const char*> components);

// The program name registered last ("" before any registration).
const char* platprogram();

}  // namespace plat
