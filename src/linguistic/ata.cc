// The analysis library's entry operations that belong to no larger part
// (see ata.h): start and stop, the settings record, result handles.
#include "linguistic/ata.h"

#include "linguistic/atdat.h"
#include "linguistic/atiterm.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"

int ataProlog(const AtaServices* services) { return satInit(services); }

int ataEpilog() {
  // The process-wide state of the parser and the catalogue lives in the
  // library heap, and the data image goes with the library.
  atForget();
  atiuForget();
  atiTermForget();
  atiForgetAreas();
  atdatRelease();
  return satTerm();
}

int ataInit(atis** out) {
  auto* record = static_cast<atis*>(satAllocZero(1, sizeof(atis), __FILE__, __LINE__));
  auto* style = static_cast<aties*>(satAllocZero(1, sizeof(aties), __FILE__, __LINE__));
  if (record == nullptr || style == nullptr) {
    satFree(record);
    satFree(style);
    return kAtaNoMemory;
  }
  record->aties = style;
  *out = record;
  return kAtaDone;
}

int ataRelease(AtaHandle** variable) {
  AtaHandle* h = *variable;
  if (h == nullptr || h->self != h) return kAtaNothing;
  if (h->release == nullptr) return kAtaNoRelease;
  h->release(h);
  *variable = nullptr;
  return kAtaDone;
}

int ataGCount(AtaHandle* gist, int selector, std::uint32_t* count) {
  if (selector != 1 || gist == nullptr || gist->self != gist) return kAtaNothing;
  *count = gist->count;
  return kAtaDone;
}

std::uint32_t ataParaCount(AtiSession* session) {
  if (session == nullptr || session->result_count == 0) return 0;
  return session->result_count - 1;
}

int ataUSetFile(std::FILE* stream, atis** out) {
  if (stream == nullptr) return 0;
  return atisrFile(stream, out);
}

void ataUDictFile(AtiSession* session, std::FILE* stream) {
  if (stream != nullptr) atiucFile(session, stream);
}
