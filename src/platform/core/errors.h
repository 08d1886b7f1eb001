// Error service of the core services: the error stack and error frames.
//
// Errors travel on a stack of entries {facility, number, kind, typed
// arguments}, numbered from 1 (the oldest) to count().  A failing routine
// pushes an entry and returns 1; its callers may push more.  The arguments
// are copied when the entry is pushed, because the stack is usually printed
// after the variables and buffers they pointed at are gone.
//
// Facilities are registered by product and name ("DRG" of "ZYN73" for the
// kernel, "par" of "drpgp" for the parse engine).  The text of an entry is
// composed from the facility's message catalogue (catalogue.h): the
// catalogue facility is the upper-cased facility name, and the text reads
// "DRG-NNNNN: <template filled with the arguments>".  A number missing from
// the catalogue still shows its number and arguments.
//
// Error frames are built on C++ exceptions: push_and_unwind() pushes the
// entry and throws ErrorUnwind; the innermost frame catches it (ErrorFrame
// below, or drueframe in the kernel) and answers 1.  Frames are also
// registered with the service, so code can ask for the innermost frame and
// a frame left unbalanced is found and reported as 666.  Never catch(...)
// without rethrowing, and never raise from a destructor, a noexcept routine,
// a thread's entry routine or a callback called by a C library.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/core/args.h"

namespace plat {

// Thrown by push_and_unwind() and pass_on() after the entry is on the stack.
// Deliberately not derived from std::exception, so handlers written for
// real exceptions never swallow an unwind.
struct ErrorUnwind final {};

// A registered facility (opaque to callers).
struct Facility;

// Kinds of an entry.
inline constexpr int kKindInternal = 0;
inline constexpr int kKindWarning = 1;
inline constexpr int kKindError = 2;
inline constexpr int kKindSevere = 3;

// Number pushed when a frame is left while frames opened inside it are
// still registered.
inline constexpr int kUnbalancedFrame = 666;

class ErrorService {
 public:
  ErrorService();
  ~ErrorService();
  ErrorService(const ErrorService&) = delete;
  ErrorService& operator=(const ErrorService&) = delete;

  // Registers facility `name` of `product`; `n1` and `n2` are kept with it
  // (the kernel passes 100 and 50601, the parse engine 10000 and 10000).
  // The facility handle, or null when memory is exhausted.  Registering the
  // same product, name and numbers again gives the same handle.
  Facility* register_facility(const char* product, const char* name, int n1, int n2);

  // Releases a facility.  Entries already pushed for it keep their texts,
  // so the record itself lives until the service is destroyed.  0; 1 for
  // null.
  int release_facility(Facility* facility);

  // Pushes an entry; the arguments are copied.  0; 1 when memory is
  // exhausted (nothing pushed).
  int push(Facility* facility, int number, int kind, ArgList args);
  int push(Facility* facility, int number, int kind, std::initializer_list<Arg> args = {}) {
    return push(facility, number, kind, ArgList(args.begin(), args.size()));
  }

  // Pushes an internal error: its arguments are the source file, the line
  // and the further values the caller gave (at most five).  As push.
  //
  // Its text is the template filled with the values, which the template
  // names as %(3) to %(7); the values it does not name follow as
  // ": [a] [b]", one for each value given.  The template is cut before any
  // mention of the source or the line (%(1), %(2)): while show_source() is
  // on the text adds ", in <source>, line <N>" after the template, else
  // the source is not shown.
  int push_internal(Facility* facility, int number, int kind, ArgList args);
  int push_internal(Facility* facility, int number, int kind, std::initializer_list<Arg> args = {}) {
    return push_internal(facility, number, kind, ArgList(args.begin(), args.size()));
  }

  // Pushes the entry, then unwinds to the innermost frame (throws
  // ErrorUnwind).  Does not return.
  [[noreturn]] void push_and_unwind(Facility* facility, int number, int kind, ArgList args);
  [[noreturn]] void push_and_unwind(Facility* facility, int number, int kind, std::initializer_list<Arg> args = {}) {
    push_and_unwind(facility, number, kind, ArgList(args.begin(), args.size()));
  }

  // Pushes an entry with no arguments in `facility` (null: the first
  // facility registered) with kind `kind`; used for 666.
  int push_inline(int number, int kind = kKindError, Facility* facility = nullptr);

  // Whether the texts of internal errors name their source file and line;
  // off at creation.  The kernel turns it on with a program's trace: the
  // source says where in the program an error arose, which is for the
  // program's developers, not for its users.
  void set_show_source(bool on);
  bool show_source() const;

  // Number of entries (0 = empty).
  int count() const;

  // Number, kind of entry i (1..count); -1 when there is no such entry.
  int number(int i) const;
  int kind(int i) const;

  // Composed text of entry i into buf (room for `size` bytes with the NUL;
  // a longer text is cut).  The length written, or -1 when there is no
  // such entry or no room at all.
  int text(int i, char* buf, std::size_t size) const;

  // Product and facility name of entry i, copied into buf (at most size-1
  // characters and a NUL); the length, or -1 when there is no such entry.
  int product_name(int i, char* buf, std::size_t size) const;
  int facility_name(int i, char* buf, std::size_t size) const;

  // Removes the newest entry.  0; 1 when the stack is empty.
  int remove_newest();

  // Empties the stack.
  void clear();

  // Frames.  push_frame() registers a new innermost frame and answers its
  // id (ids are positive and grow with nesting).  pop_frame(id) unregisters
  // frame `id`; when frames opened inside it are still registered they are
  // unregistered too and 666 (kind 2) is pushed, and the answer is 1;
  // otherwise 0.  innermost_frame() is the id of the innermost registered
  // frame, 0 when none.
  int push_frame();
  int pop_frame(int id);
  int innermost_frame() const;

  // Called by a frame that received an unwind.
  void caught();

  // Number of unwinds caught so far (for tests and diagnostics).
  long caught_count() const;

  // Hands the error being handled on to the next outer frame (throws
  // ErrorUnwind again).  Call only from the handler of a frame.
  [[noreturn]] void pass_on();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // entries, facilities, frame stack
};

// An error frame registered for its lifetime:
//
//   ErrorFrame frame(errors);
//   try { ...work that may raise... } catch (const ErrorUnwind&) { errors.caught(); return 1; }
//
// The destructor unregisters the frame (pushing 666 when frames inside it
// were left registered).
class ErrorFrame {
 public:
  explicit ErrorFrame(ErrorService& errors) : errors_(errors), id_(errors.push_frame()) {}
  ~ErrorFrame() { errors_.pop_frame(id_); }
  ErrorFrame(const ErrorFrame&) = delete;
  ErrorFrame& operator=(const ErrorFrame&) = delete;

  int id() const { return id_; }

 private:
  ErrorService& errors_;  // the service the frame is registered with
  int id_;                // this frame's id
};

// Runs `work` (returning int) inside an error frame of `errors`: its result,
// or 1 when an unwind reached this frame.
template <class Work>
int with_error_frame(ErrorService& errors, Work&& work) {
  ErrorFrame frame(errors);
  try {
    return static_cast<Work&&>(work)();
  } catch (const ErrorUnwind&) {
    errors.caught();
    return 1;
  }
}

}  // namespace plat
