// The statement builder shared by the drud builders: pieces formatted
// through the kernel's formatter into one caller buffer.  The first piece
// that does not fit fails the whole statement (50100 with the formatter's
// result), so a cut text never reaches the database.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "kernel/drud.h"
#include "kernel/drue.h"

class DrudBuilder {
 public:
  DrudBuilder(KernelHandle* kh, char* buf, std::size_t size, const char* src)
      : kh_(kh), buf_(buf), size_(size), src_(src) {
    if (size_ > 0) buf_[0] = '\0';
  }

  // Appends `tmpl` formatted with `args`; remembers the first failure.
  void add(const char* tmpl, std::initializer_list<plat::Arg> args = {}) {
    if (result_ < 0) return;
    const int n = drufmt(kh_->formatter, buf_ + used_, size_ - used_, tmpl, args);
    if (n < 0) {
      result_ = n;
      return;
    }
    used_ += static_cast<std::size_t>(n);
  }

  // 0 when every piece fitted; else pushes 50100 with the formatter's
  // result (naming the builder's source module) and answers 1.
  int finish(int line) const {
    if (result_ >= 0 && size_ > 0) return 0;
    return druepushint(kh_, 0, kDrudFormat, plat::kKindError, src_, line, {plat::arg_int(result_)});
  }

 private:
  KernelHandle* kh_;      // for the formatter and the error stack
  char* buf_;             // the statement
  std::size_t size_;      // its size with the NUL
  const char* src_;       // source module named in 50100
  std::size_t used_ = 0;  // bytes written so far
  int result_ = 0;        // first failing formatter result, else 0
};
