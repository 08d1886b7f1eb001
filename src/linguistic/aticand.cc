// Paragraph theme candidates (see atipara.h).
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"

void atiCandidates(AtiSession* session, AtiTally*, std::uint32_t) {
  AtiuDict* d = session->settings->udict;
  if (d == nullptr) return;
  const AtiuMatchList* list = atiuMatch(d, atWork().para);
  if (list != nullptr) atiRunning().matches += list->count;
}
