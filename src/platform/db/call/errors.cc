// Message texts of the database layer's return codes, from the compiled
// catalogue of facility VLM, and vcimsgtext over them.
#include "platform/db/call/errors.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/core/catalogue.h"
#include "platform/db/call/session.h"
#include "platform/db/vci.h"

namespace vdb {

std::string message_text(int code, const std::string& detail) {
  char head[32];
  std::snprintf(head, sizeof head, "VLM-%05d: ", code < 0 ? -code : code);
  std::string text = head;
  const char* templ = plat::catalogue_template("VLM", code < 0 ? -code : code);
  if (templ != nullptr) {
    text += templ;
  } else {
    char tail[48];
    std::snprintf(tail, sizeof tail, "message %d not found", code);
    text += tail;
  }
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

int compose_message(int code, const std::string& detail, char* buf, std::size_t size) {
  std::string text = message_text(code, detail);
  if (buf != nullptr && size > 0) {
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(text.size() < size ? text.size() : (size ? size - 1 : 0));
}

namespace {

// The last logon of this thread that failed: its area, code and detail.
struct LogonFailure {
  const vci::LogonArea* lda = nullptr;
  int code = 0;
  std::string detail;
};
thread_local LogonFailure logon_failure;

}  // namespace

void note_logon_failure(const vci::LogonArea* lda, int code, std::string detail) {
  logon_failure = LogonFailure{lda, code, std::move(detail)};
}

}  // namespace vdb

int vcimsgtext(vci::LogonArea* lda, int16_t code, char* buf, std::size_t size) {
  std::string detail;
  if (lda != nullptr && lda->session != nullptr && lda->session->last_code == code) {
    detail = lda->session->last_detail;
  } else if (lda != nullptr && lda->session == nullptr && lda->return_code == static_cast<uint16_t>(code) &&
             vdb::logon_failure.lda == lda && vdb::logon_failure.code == code) {
    detail = vdb::logon_failure.detail;  // why the logon on this area failed
  }
  return vdb::compose_message(code, detail, buf, size);
}
