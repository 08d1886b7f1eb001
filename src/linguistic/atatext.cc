// The entry operations over the analysis session (see ata.h): open,
// paragraph text, rating, refresh and close.
#include <cstring>

#include "linguistic/ata.h"

// Wraps the analysis session in calls that return kAta codes, treating 1 from the ati layer as
// success. ataOpen creates the session, ataText analyses one paragraph, ataRating copies the last
// result's rating, and ataRefresh and ataClose act on the open session.
int ataOpen(AtiSession** out, const atis* settings) {
  *out = atiOpen(settings);
  return *out != nullptr ? kAtaDone : kAtaNoSession;
}

namespace {

// Bytes skipped from the end when looking for the text's closing mark.
bool trailing(unsigned char c) { return c == ' ' || c == '\t' || c == '"' || c == '\n' || c == '\r'; }

}  // namespace

int ataText(AtiSession* session, char* text, std::uint32_t length) {
  if (text != nullptr && text[0] != '\0' && (session->settings->thmctr_atis & atist_LEARN) != 0) {
    // With length 0 the scan reads only text[0].
    std::uint32_t i = length > 0 ? length - 1 : 0;
    while (i > 0 && trailing(static_cast<unsigned char>(text[i]))) --i;
    const char c = text[i];
    // In learn mode, text without a closing '.', '!' or '?' is never analysed as it stands.
    if (c != '.' && c != '!' && c != '?') {
      // The buffer holds length + 1 bytes, so "It is it." (10) fits from 10 on.
      if (length >= 10) {
        std::memcpy(text, "It is it.", 10);
      } else {
        text[0] = '\0';
      }
    }
  }
  return atiPara(session, text, length) == 1 ? kAtaDone : kAtaParaFail;
}

int ataRating(AtiSession* session, int* flag, std::uint8_t* out) {
  *flag = (session->settings->thmctr_atis & atist_THMGRM) != 0 ? 1 : 0;
  const AtiParaResult* last =
      session->result_count > 0 && session->results != nullptr ? session->results[session->result_count - 1] : nullptr;
  if (last == nullptr || last->theme_count == 0 || last->rating == nullptr) {
    std::memset(out, 0, kAtiRating);
    // A zeroed rating carries 255 at byte 15 with the grammar flag set, else at byte 14.
    out[*flag == 1 ? 15 : 14] = 255;
  } else {
    std::memcpy(out, last->rating, kAtiRating);
  }
  return kAtaDone;
}

// Only the session's own settings are checked.
int ataRefresh(AtiSession* session, const atis*) {
  if (session == nullptr || session->settings == nullptr) return kAtaNothing;
  return atiRefresh(session) == 1 ? kAtaDone : kAtaRefreshFail;
}

int ataClose(AtiSession** variable) {
  if (*variable != nullptr) atiClose(*variable);
  *variable = nullptr;
  return kAtaDone;
}
