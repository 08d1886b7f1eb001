// Message texts of the database layer's return codes, from the compiled
// catalogue of facility VLM, and vcimsgtext over them.
#include "platform/db/call/errors.h"

#include <cstdio>
#include <cstring>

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

}  // namespace vdb

int vcimsgtext(vci::LogonArea* lda, int16_t code, char* buf, std::size_t size) {
  std::string detail;
  if (lda != nullptr && lda->session != nullptr && lda->session->last_code == code) detail = lda->session->last_detail;
  return vdb::compose_message(code, detail, buf, size);
}
