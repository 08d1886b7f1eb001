// Dispatcher messaging: drminit, drmclose, drmsend and its helpers, drmoob,
// the slot setters, drmjoin, drmsplit (see drm.h).
//
// Failures of the two dispatcher statements are severe (50300 after a
// failed send, 50302 after a failed poll), so that a server can tell a
// broken dispatcher from an ordinary error of a request.
#include "kernel/drm.h"

#include <cstring>
#include <new>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

// Each error pushed from this file names this source, with the line, so the failing step can be
// found from the error stack.
constexpr const char* kSrc = "src\\dr\\drm\\drm";

// The reply block binds the address, id, command and all ten argument slots on every send, so
// every reply passes :arg1 to :arg10 whatever the caller filled.
constexpr const char kReplySql[] =
    "BEGIN   dispatcher.reply(:address, :id, :command,    :arg1, :arg2, :arg3, :arg4, :arg5,    :arg6, :arg7, "
    ":arg8, :arg9, :arg10); END;";
// get_oob fills the return address, user, command, argument 1 and id through out-binds, and
// answers :ret, which drmoob hands back as its result.
constexpr const char kOobSql[] =
    "BEGIN     :ret := dispatcher.get_oob(   :id, :return_address, :user, :command, :arg1 ); EXCEPTION   when "
    "dr_def.kestrel_error then drue.raise; END;";

// Bind names of the argument slots.
constexpr const char* kArgNames[kDrmArgs] = {":arg1", ":arg2", ":arg3", ":arg4", ":arg5",
                                             ":arg6", ":arg7", ":arg8", ":arg9", ":arg10"};

// Internal errors of the statement steps.
constexpr int kDrmBind = 50802;
constexpr int kDrmExecute = 50804;

// Size of one error-stack text taken into an error reply.
constexpr std::size_t kDrmEntryText = 255;

// Null before drminit and after drmclose; drmsend and drmoob check for that before using it.
DrmState* state(KernelHandle* kh) { return static_cast<DrmState*>(kh->dispatcher); }

// Opens `cda` and parses `sql` on it once; *ready tells it is done.  On
// failure pushes 50800 or 50801 (kind 3), with the database's text when
// `dbtext`, and answers 1.
int prepare(KernelHandle* kh, vci::CursorArea* cda, std::uint8_t* ready, const char* sql, bool dbtext) {
  // The flag makes the open and parse happen once per cursor; later calls reuse the parsed
  // statement until drmclose.
  if (*ready) return 0;
  *cda = vci::CursorArea{};
  if (druoopn(cda, kh->connection) != 0) {
    // Only drmoob asks for the database's text here; drmsend passes false and gets just the
    // internal error.
    if (dbtext) druedb(kh, cda->return_code);
    return druepushint(kh, 0, kDrgCursorOpen, plat::kKindSevere, kSrc, __LINE__);
  }
  if (VPARSE(cda, sql, -1, 0, 2) != 0) {
    if (dbtext) druedb(kh, cda->return_code);
    // On a parse failure the cursor is closed and the flag stays 0, so the next call opens and
    // parses again and drmclose finds nothing to close.
    druocls(cda);
    return druepushint(kh, 0, kDrgCursorParse, plat::kKindSevere, kSrc, __LINE__);
  }
  *ready = 1;
  return 0;
}

// Binds a text slot with its length and indicator.
int bindslot(vci::CursorArea* cda, const char* name, DrmSlot* slot) {
  return VBNDRV(cda, name, -1, slot->data, slot->length, vci::kExtText, -1, &slot->indicator);
}

// Binds a slot as a terminated text of the slot's full size (get_oob's
// out-binds), first set to NULL.
int bindout(vci::CursorArea* cda, const char* name, DrmSlot* slot) {
  // Each out-bind starts as NULL and empty before the execute; settled then reads the indicator
  // the execute left.
  slot->indicator = -1;
  slot->length = 0;
  slot->data[0] = '\0';
  return VBNDRV(cda, name, -1, slot->data, static_cast<std::int32_t>(kDrmSlotSize), vci::kExtString, -1,
                &slot->indicator);
}

// After get_oob: the length of a returned text.
void settled(DrmSlot* slot) {
  // A NULL also clears the text so length and data agree; otherwise strnlen bounds the length to
  // the slot, so 2000 unterminated bytes give 2000.
  if (slot->indicator == -1) {
    slot->length = 0;
    slot->data[0] = '\0';
  } else {
    slot->length = static_cast<std::uint16_t>(strnlen(slot->data, kDrmSlotSize));
  }
}

// No range check: slot must be 0 to kDrmArgs - 1.
DrmSlot* slotof(DrmMessage* msg, int slot) { return &msg->args[slot]; }

}  // namespace

int drminit(KernelHandle* kh) {
  dracnprint(kh, kh->out, "=== Initializing dispatcher ===\n");
  // The state lives in the session heap, so the parsed cursors outlast each request until
  // drmclose.
  void* mem = drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrmState), DRUM_HERE);
  if (mem == nullptr) return 1;
  // Value-initialising zeroes both ready flags, so the first send and the first poll each parse
  // their statement.
  kh->dispatcher = new (mem) DrmState{};
  return 0;
}

int drmclose(KernelHandle* kh) {
  DrmState* st = state(kh);
  if (st == nullptr) return 0;
  // A cursor is open only when its flag is set, because prepare sets the flag after a successful
  // parse and closes the cursor otherwise.
  if (st->oob_ready) druocls(&st->oob);
  if (st->reply_ready) druocls(&st->reply);
  // drumfree is given the local copy, so kh->dispatcher still holds the freed address until it is
  // cleared.
  drumfree(kh, kh->heaps, kh->session_heap, &st);
  kh->dispatcher = nullptr;
  return 0;
}

int drmsend(KernelHandle* kh, DrmMessage* msg) {
  DrmState* st = state(kh);
  if (st == nullptr) {
    // Without drminit the send fails with an internal error under 50300, like any other broken
    // dispatcher step.
    druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
    return druepush(kh, 0, kDrmSendFailed, plat::kKindSevere);
  }
  if (prepare(kh, &st->reply, &st->reply_ready, kReplySql, false) != 0)
    return druepush(kh, 0, kDrmSendFailed, plat::kKindSevere);
  vci::CursorArea* cda = &st->reply;
  // The && chain stops at the first failing bind, so cda->return_code below belongs to that bind;
  // address and arguments go with their stored length and need no terminator.
  bool bound = bindslot(cda, ":address", &msg->address) == 0 &&
               VBNDRV(cda, ":id", -1, &msg->id, 4, vci::kExtInteger) == 0 &&
               VBNDRV(cda, ":command", -1, &msg->command, 4, vci::kExtInteger) == 0;
  for (int i = 0; bound && i < kDrmArgs; ++i) bound = bindslot(cda, kArgNames[i], &msg->args[i]) == 0;
  if (!bound) {
    druedbint(kh, kDrmBind, plat::kKindError, kSrc, __LINE__, cda->return_code);
    return druepush(kh, 0, kDrmSendFailed, plat::kKindSevere);
  }
  if (VEXN(cda, 1, 0) != 0) {
    druedbint(kh, kDrmExecute, plat::kKindError, kSrc, __LINE__, cda->return_code);
    return druepush(kh, 0, kDrmSendFailed, plat::kKindSevere);
  }
  return 0;
}

int drmreply(KernelHandle* kh, DrmMessage* msg) {
  msg->command = kDrmReply;
  return drmsend(kh, msg);
}

int drmerror(KernelHandle* kh, DrmMessage* msg) {
  msg->command = kDrmError;
  DrmSlot* slot = &msg->args[0];
  std::size_t used = 0;
  // Entries are numbered from 1 to druecount; one whose text cannot be read is skipped.
  const int count = druecount(kh);
  for (int i = 1; i <= count; ++i) {
    char text[kDrmEntryText];
    if (druetext(kh, i, text, sizeof text) != 0) continue;
    const std::size_t n = std::strlen(text);
    // Whole entries only, each with its newline, within the slot.
    if (used + n + 1 > kDrmSlotSize) break;
    std::memcpy(slot->data + used, text, n);
    used += n;
    slot->data[used++] = '\n';
  }
  slot->length = static_cast<std::uint16_t>(used);
  // Indicator 0 even when used is 0, so argument 1 is an empty value, not NULL.
  slot->indicator = 0;
  return drmsend(kh, msg);
}

int drmdata(KernelHandle* kh, const DrmMessage* received, const void* data, std::size_t length) {
  DrmMessage* reply =
      static_cast<DrmMessage*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrmMessage), DRUM_HERE));
  if (reply == nullptr) return 1;
  drmhead(kh, received, reply);
  reply->command = kDrmData;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int rc = 0;
  // Example: 2500 bytes go as pieces of 1024, 1024 and 452 bytes in three sends; the loop stops
  // after the first failing send and returns its 1.
  for (std::size_t off = 0; off < length && rc == 0; off += kDrmPiece) {
    const std::size_t n = length - off < kDrmPiece ? length - off : kDrmPiece;
    // The same reply message is reused for each piece: only argument 1 changes, the other
    // arguments stay NULL from drmhead.
    drmsetraw(kh, reply, 0, n, p + off);
    rc = drmsend(kh, reply);
  }
  drumfree(kh, kh->heaps, kh->request_heap, &reply);
  return rc;
}

int drmoob(KernelHandle* kh, DrmMessage* msg) {
  DrmState* st = state(kh);
  if (st == nullptr) {
    druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
    druepush(kh, 0, kDrmPollFailed, plat::kKindSevere);
    return kDrmPollError;
  }
  if (prepare(kh, &st->oob, &st->oob_ready, kOobSql, true) != 0) {
    druepush(kh, 0, kDrmPollFailed, plat::kKindSevere);
    return kDrmPollError;
  }
  vci::CursorArea* cda = &st->oob;
  // ret is read only after a successful execute; every failure path answers 100 instead.
  std::int32_t ret = 0;
  const bool bound = bindout(cda, ":return_address", &msg->address) == 0 && bindout(cda, ":user", &msg->user) == 0 &&
                     bindout(cda, ":arg1", &msg->args[0]) == 0 &&
                     VBNDRV(cda, ":command", -1, &msg->command, 4, vci::kExtInteger) == 0 &&
                     VBNDRV(cda, ":id", -1, &msg->id, 4, vci::kExtInteger) == 0 &&
                     VBNDRV(cda, ":ret", -1, &ret, 4, vci::kExtInteger) == 0;
  if (!bound) {
    druedbint(kh, kDrmBind, plat::kKindError, kSrc, __LINE__, cda->return_code);
    druepush(kh, 0, kDrmPollFailed, plat::kKindSevere);
    return kDrmPollError;
  }
  if (VEXN(cda, 1, 0) != 0) {
    druedbint(kh, kDrmExecute, plat::kKindError, kSrc, __LINE__, cda->return_code);
    druepush(kh, 0, kDrmPollFailed, plat::kKindSevere);
    return kDrmPollError;
  }
  // Only the three text slots bound here are settled; command and id come back as integers, and
  // other arguments keep what msg held.
  settled(&msg->address);
  settled(&msg->user);
  settled(&msg->args[0]);
  return ret;
}

void drmhead(KernelHandle*, const DrmMessage* received, DrmMessage* reply) {
  reply->id = received->id;
  reply->address.length = received->address.length;
  reply->address.indicator = received->address.indicator;
  std::memcpy(reply->address.data, received->address.data, received->address.length);
  // The terminator is added only when room remains; a 2000-byte address is copied without one, and
  // the send goes by length.
  if (received->address.length < kDrmSlotSize) reply->address.data[received->address.length] = '\0';
  // User and all arguments are reset to NULL so nothing from an earlier message travels in the
  // reply.
  reply->user.length = 0;
  reply->user.indicator = -1;
  reply->user.data[0] = '\0';
  for (DrmSlot& s : reply->args) {
    s.length = 0;
    s.indicator = -1;
    s.data[0] = '\0';
  }
}

std::size_t drmsettext(KernelHandle* kh, DrmMessage* msg, int slot, const char* text) {
  DrmSlot* s = slotof(msg, slot);
  if (text == nullptr || text[0] == '\0') {
    s->length = 0;
    s->indicator = -1;
    s->data[0] = '\0';
    return 0;
  }
  // langcopy stops at a whole character and answers the bytes stored, which become the sent
  // length.
  const std::size_t n = langcopy(kh->lang, s->data, kDrmSlotSize, text);
  s->length = static_cast<std::uint16_t>(n);
  s->indicator = 0;
  return n;
}

void drmsetint(KernelHandle* kh, DrmMessage* msg, int slot, std::int32_t value) {
  DrmSlot* s = slotof(msg, slot);
  const int n = drufmt(kh->formatter, s->data, kDrmSlotSize, "%d", {plat::arg_int(value)});
  // A negative drufmt result stores length 0 with indicator 0: an empty value, not NULL.
  s->length = static_cast<std::uint16_t>(n > 0 ? n : 0);
  s->indicator = 0;
}

void drmsetnum(KernelHandle* kh, DrmMessage* msg, int slot, std::int32_t value) { drmsetint(kh, msg, slot, value); }

void drmsetraw(KernelHandle*, DrmMessage* msg, int slot, std::size_t length, const void* data) {
  DrmSlot* s = slotof(msg, slot);
  // Clamped to the slot without a terminator: 2500 bytes store the first 2000.
  const std::size_t n = length < kDrmSlotSize ? length : kDrmSlotSize;
  if (n > 0) std::memcpy(s->data, data, n);
  s->length = static_cast<std::uint16_t>(n);
  s->indicator = n == 0 ? -1 : 0;
}

int drmjoin(KernelHandle* kh, char* buf, std::size_t size, DrmJoinItem item, void* arg, int count, const char* sep) {
  // With no room even for a terminator nothing is written to buf.
  if (size == 0) return druepushint(kh, 0, kDrmItemTooLong, plat::kKindError, kSrc, __LINE__);
  std::size_t used = 0;
  buf[0] = '\0';
  // Copies `n` bytes of text character by character, keeping room for the
  // terminator; false when they do not fit.
  auto append = [&](const char* text, std::size_t n) {
    for (std::size_t at = 0; at < n;) {
      const std::size_t c = langiterr(kh->lang, text + at, n - at);
      // The + 1 keeps a byte for the terminator; a character that would overrun stops the copy and
      // the bytes already copied stay.
      if (used + c + 1 > size) return false;
      std::memcpy(buf + used, text + at, c);
      used += c;
      at += c;
    }
    return true;
  };
  for (int i = 0; i < count; ++i) {
    char piece[kDrmSlotSize];
    piece[0] = '\0';
    item(kh, arg, i, piece);
    // Forces a terminator inside the piece in case the callback filled all kDrmSlotSize bytes.
    piece[kDrmSlotSize - 1] = '\0';
    // The separator goes before every item, the first included, and only its first character is
    // used: items "a" and "b" with "," give ",a,b", which drmsplit reads back.
    if (!append(sep, sep[0] != '\0' ? 1 : 0) || !append(piece, std::strlen(piece))) {
      buf[used] = '\0';
      return druepushint(kh, 0, kDrmItemTooLong, plat::kKindError, kSrc, __LINE__);
    }
    // buf is terminated after every item, so it is a string on each return.
    buf[used] = '\0';
  }
  return 0;
}

int drmsplit(KernelHandle* kh, const char* list, DrmSplitItem item, void* arg, int* count) {
  *count = 0;
  // A null or empty list gives no items and no callback.
  if (list == nullptr || list[0] == '\0') return 0;
  const char sep = list[0];
  const char* p = list + 1;
  for (int index = 0;; ++index) {
    // The last item runs to the terminator: ",a," gives "a" then "", count 2, and "," alone gives
    // one empty item.
    const char* end = std::strchr(p, sep);
    const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char piece[kDrmSlotSize];
    // Items are copied into a kDrmSlotSize buffer, so longer ones are cut there.
    langbcopy(kh->lang, piece, sizeof piece, p, len);
    item(kh, arg, index, piece);
    *count = index + 1;
    if (end == nullptr) break;
    p = end + 1;
  }
  return 0;
}

// Always answers 1.
int drmnop() { return 1; }
