// The kit's stream converter: the conversion of a document that the kit
// may read only through callbacks (the binary filter's pipeline test).
//
// At the first request the converter spools the document through the read
// callback into a private temporary file ("drbin", 0600), recognises its
// format from the first 4096 bytes, runs the format's entry into a second
// one ("drbou") and keeps the text in memory from the alloc callback; both
// files are deleted before the request returns.  Plain text passes as it
// stands.  The intermediate form, made on first request, is
//
//   <HTML><BODY><PRE>  text with & < > as &amp; &lt; &gt;  </PRE></BODY></HTML>
//
// Pieces of either are handed out up to the size asked for; a piece never
// splits an escape, since the form is made whole before it is handed out.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "document/drgk.h"
#include "kernel/sdrgb.h"

struct DrgkStream {
  KernelHandle* kh;  // the session's handle (character set, temporary files)
  void* data;        // the callback data, first argument of every callback
  DrgkCallbacks cb;  // the callbacks
  int state;         // 0 not converted yet, 1 converted, -1 failed
  char* text;        // the text (cb.alloc), null while empty
  std::size_t len;   // its bytes
  std::size_t pos;   // bytes of it handed out
  char* form;        // the intermediate form (cb.alloc), null until made
  std::size_t flen;  // its bytes
  std::size_t fpos;  // bytes of it handed out
};

namespace {

constexpr std::int32_t kPiece = 32767;  // bytes asked of the read callback at once

// Temporary file name deleted when it leaves scope.
struct TempName {
  KernelHandle* kh;
  char* name;
  ~TempName() {
    if (name != nullptr) sdrgbdelete(kh, name);
  }
};

// A copy of `bytes` in memory from the callbacks; false when none is left.
bool keep(DrgkStream* s, const std::string& bytes, char** at, std::size_t* len) {
  *len = bytes.size();
  *at = nullptr;
  if (bytes.empty()) return true;
  *at = static_cast<char*>(s->cb.alloc(s->data, bytes.size()));
  if (*at == nullptr) return false;
  std::memcpy(*at, bytes.data(), bytes.size());
  return true;
}

// Spools the document, recognises and converts it: true, or false.
bool convert(DrgkStream* s) {
  if (s->cb.seek(s->data, 0, 0) < 0) return false;
  TempName in{s->kh, sdrgbtempnam(s->kh, nullptr, "drbin")};
  if (in.name == nullptr) return false;
  const int fd = sdrgbopen(s->kh, in.name, O_WRONLY, 0600);
  if (fd < 0) return false;
  std::string head;  // the first bytes, for the recogniser; the whole text when it passes as it stands
  char buf[kPiece];
  bool ok = true;
  for (;;) {
    std::int32_t n = -1;
    s->cb.read(s->data, buf, kPiece, &n);
    if (n < 0) ok = false;
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
    if (sdrgbwrite(s->kh, fd, buf, static_cast<std::size_t>(n)) != n) ok = false;
  }
  if (sdrgbclose(s->kh, fd) != 0 || !ok) return false;

  DrgkRecogniser* r = drgkrcreate();
  if (r == nullptr) return false;
  std::int32_t sub = 0;
  const std::int32_t code = drgkridentify(r, reinterpret_cast<const unsigned char*>(head.data()),
                                          head.size() < kDrgkRecogBytes ? head.size() : kDrgkRecogBytes, 0, &sub);
  drgkrdestroy(r);
  bool known = false;
  const DrgkEntry entry = drgkentryof(code, &known);
  if (!known) return false;
  if (entry == nullptr) return keep(s, head, &s->text, &s->len);

  TempName out{s->kh, sdrgbtempnam(s->kh, nullptr, "drbou")};
  if (out.name == nullptr || entry(s->kh, in.name, out.name) != 0) return false;
  std::string text;
  const int ofd = sdrgbopen(s->kh, out.name, O_RDONLY, 0);
  if (ofd < 0) return false;
  for (;;) {
    const ssize_t n = sdrgbread(s->kh, ofd, buf, sizeof buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  sdrgbclose(s->kh, ofd);
  return ok && keep(s, text, &s->text, &s->len);
}

// The next piece of `from` (`len` bytes, `*pos` handed out) into buf.
int piece(const char* from, std::size_t len, std::size_t* pos, char* buf, std::int32_t size, std::int32_t* count) {
  const std::size_t left = len - *pos;
  const std::size_t n = size <= 0 ? 0 : (left < static_cast<std::size_t>(size) ? left : static_cast<std::size_t>(size));
  if (n > 0) std::memcpy(buf, from + *pos, n);
  *pos += n;
  *count = static_cast<std::int32_t>(n);
  return 0;
}

// Converts at the first request: true when the text is there.
bool ready(DrgkStream* s) {
  if (s->state == 0) {
    bool ok = false;
    try {
      ok = convert(s);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    s->state = ok ? 1 : -1;
  }
  return s->state == 1;
}

}  // namespace

DrgkStream* drgkscreate(KernelHandle* kh, void* data, const DrgkCallbacks* cb) {
  auto* s = static_cast<DrgkStream*>(cb->alloc(data, sizeof(DrgkStream)));
  if (s == nullptr) return nullptr;
  *s = DrgkStream{kh, data, *cb, 0, nullptr, 0, 0, nullptr, 0, 0};
  return s;
}

int drgkstext(DrgkStream* s, char* buf, std::int32_t size, std::int32_t* count) {
  *count = 0;
  if (!ready(s)) return -1;
  return piece(s->text, s->len, &s->pos, buf, size, count);
}

int drgksintermediate(DrgkStream* s, char* buf, std::int32_t size, std::int32_t* count) {
  *count = 0;
  if (!ready(s)) return -1;
  if (s->form == nullptr) {
    try {
      std::string f = "<HTML><BODY><PRE>";
      for (std::size_t i = 0; i < s->len; ++i) {
        switch (s->text[i]) {
          case '&': f += "&amp;"; break;
          case '<': f += "&lt;"; break;
          case '>': f += "&gt;"; break;
          default: f += s->text[i];
        }
      }
      f += "</PRE></BODY></HTML>";
      if (!keep(s, f, &s->form, &s->flen)) return -1;
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  return piece(s->form, s->flen, &s->fpos, buf, size, count);
}

void drgksfree(DrgkStream* s) {
  if (s == nullptr) return;
  const DrgkCallbacks cb = s->cb;
  void* data = s->data;
  if (s->text != nullptr) cb.free(data, s->text);
  if (s->form != nullptr) cb.free(data, s->form);
  cb.free(data, s);
}
