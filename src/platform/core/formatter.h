// Message formatter ("lsf") of the core services.
//
// Fills a template with typed arguments into a caller's buffer.  Templates
// use numbered placeholders "%(n)c" (n from 1) and plain ones "%c"; plain
// placeholders take the arguments in order counting only plain ones, so in
// "%(2)s.DR_%.5d_I1W" the "%.5d" takes argument 1.  Each placeholder may
// carry flags ('-', '0', '+', ' ', '#'), a width and a precision; "%.*s"
// takes the precision from the next plain argument.  Conversions: d i u x X
// o c s p e f g and "%%".  "s" renders any typed argument as text (numbers
// in decimal, honouring the flags, so "%(2)03s" of 1 gives "001").
//
// The formatter never writes past the buffer: a result that would not fit
// (with its NUL) is a failure, as are an unknown conversion and a missing
// argument.  Failures answer a negative length and leave an empty text in
// the buffer; the templates build SQL statements and object names, so a
// silently cut text would be worse than none.
#pragma once

#include <cstddef>

#include "platform/core/args.h"

namespace lang {
struct Handle;
}

namespace plat {

// Failure answers of format().
inline constexpr int kFmtNoRoom = -1;       // the result does not fit
inline constexpr int kFmtBadTemplate = -2;  // unknown conversion or bad placeholder
inline constexpr int kFmtNoArgument = -3;   // a placeholder names a missing argument
inline constexpr int kFmtBadArgument = -4;  // an argument cannot be rendered so

// Formats `tmpl` with `args` into `buf` (room for `size` bytes including the
// NUL).  Answers the length written (without the NUL) or a negative value.
int format(char* buf, std::size_t size, const char* tmpl, ArgList args);
inline int format(char* buf, std::size_t size, const char* tmpl, std::initializer_list<Arg> args) {
  return format(buf, size, tmpl, ArgList(args.begin(), args.size()));
}

// An instance of the "lsf" formatter component.  It keeps the language
// handle it was made with (null at kernel start-up); the rendering does not
// depend on it.
class Formatter {
 public:
  explicit Formatter(const lang::Handle* language) : language_(language) {}

  // As plat::format.
  int format(char* buf, std::size_t size, const char* tmpl, ArgList args) const {
    return plat::format(buf, size, tmpl, args);
  }
  int format(char* buf, std::size_t size, const char* tmpl, std::initializer_list<Arg> args) const {
    return plat::format(buf, size, tmpl, ArgList(args.begin(), args.size()));
  }

  const lang::Handle* language() const { return language_; }

 private:
  const lang::Handle* language_;  // language handle given at instantiation
};

}  // namespace plat
