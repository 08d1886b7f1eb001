// The kernel's message printers: one formatted message per call, written to
// a stream of the file service in one write, optionally after the local
// time, and flushed.
#include <time.h>

#include <cstring>
#include <memory>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/file.h"

namespace {

// Size of the print buffer (stamp, text and NUL).
constexpr std::size_t kPrintBuffer = 65536;

// Formats and writes one message; `stamp` puts the local time in front.
int print(KernelHandle* kh, plat::File* stream, bool stamp, bool flush, const char* tmpl, plat::ArgList args) {
  if (stream == nullptr) stream = plat::file_service().std_out();
  std::unique_ptr<char[]> buf(new char[kPrintBuffer]);  // not cleared: every byte used is written
  std::size_t used = 0;
  if (stamp) {
    time_t now = time(nullptr);
    struct tm local;
    if (now != static_cast<time_t>(-1) && localtime_r(&now, &local) != nullptr)
      used = strftime(buf.get(), kPrintBuffer - 2, "%H-%M-%S %x ", &local);
  }
  int n = drufmt(kh->formatter, buf.get() + used, kPrintBuffer - 1 - used, tmpl, args);
  if (n < 0) return 1;
  std::size_t total = used + static_cast<std::size_t>(n);
  std::size_t written = 0;
  if (dracnfwrite(kh, stream, buf.get(), total, &written) != 0) return 1;
  if (flush && plat::file_service().flush(stream) != 0) return 1;
  return 0;
}

}  // namespace

int dracnprint(KernelHandle* kh, plat::File* stream, const char* tmpl, plat::ArgList args) {
  return print(kh, stream, kh->timestamp != 0, true, tmpl, args);
}

int dracnprint(KernelHandle* kh, plat::File* stream, const char* tmpl, std::initializer_list<plat::Arg> args) {
  return dracnprint(kh, stream, tmpl, plat::ArgList(args.begin(), args.size()));
}

int dracnprintraw(KernelHandle* kh, plat::File* stream, int flush, const char* tmpl, plat::ArgList args) {
  return print(kh, stream, false, flush != 0, tmpl, args);
}

int dracnprintraw(KernelHandle* kh, plat::File* stream, int flush, const char* tmpl,
                  std::initializer_list<plat::Arg> args) {
  return dracnprintraw(kh, stream, flush, tmpl, plat::ArgList(args.begin(), args.size()));
}
