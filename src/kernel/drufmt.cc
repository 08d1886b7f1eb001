// drufmt: the kernel's formatting entry point, handing template and typed
// arguments to the handle's formatter unchanged.
#include "kernel/drue.h"
#include "platform/core/formatter.h"

int drufmt(plat::Formatter* fmt, char* buf, std::size_t size, const char* tmpl, plat::ArgList args) {
  if (fmt == nullptr) return plat::format(buf, size, tmpl, args);
  return fmt->format(buf, size, tmpl, args);
}

int drufmt(plat::Formatter* fmt, char* buf, std::size_t size, const char* tmpl, std::initializer_list<plat::Arg> args) {
  return drufmt(fmt, buf, size, tmpl, plat::ArgList(args.begin(), args.size()));
}
