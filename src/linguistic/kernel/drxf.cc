// The kernel handle's linguistic session: open, close and the readers of
// the settings and the user dictionary (drxf.h).
#include "linguistic/kernel/drxf.h"

#include <cstdio>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "linguistic/ata.h"
#include "platform/core/env.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"

namespace {

constexpr int kDbNoRow = 1403;      // a fetch found no row
constexpr int kDbTruncated = 1406;  // a fetched value cut to its buffer

// The session of the handle as the library sees it.
AtiSession*& session_of(KernelHandle* kh) { return reinterpret_cast<AtiSession*&>(kh->ling_session); }

void say(KernelHandle* kh, const char* line) { dracnprint(kh, kh->out, "%(1)s", {plat::arg_text(line)}); }

int unexpected(KernelHandle* kh, int kind, int line, const char* routine, int code) {
  return druepushint(
      kh, 0, kDrxErrUnexpected, kind, kDrxfSrc, line,
      {plat::arg_text(routine), plat::arg_int(code), plat::arg_text(""), plat::arg_text(""), plat::arg_text("")});
}

// The file a configuration value names, opened for reading through the
// file service (close-on-exec; a directory does not open, so it names no
// file, as a missing one); null when the value is not set, longer than
// 511 bytes, or names no file that opens.
plat::File* named_file(const char* name) {
  char path[kDrxfPathSize];
  if (plat::platenv(name, path, sizeof path, nullptr) <= 0) return nullptr;
  plat::FileService& fs = plat::file_service();
  plat::FileName* file_name = fs.file_name(nullptr, path);
  if (file_name == nullptr) return nullptr;
  plat::File* f = fs.open(plat::kFileModeRead, 0, 0, 0, 0, "xf");
  if (f != nullptr && fs.attach(f, file_name) != 0) {
    fs.close(f);
    f = nullptr;
  }
  fs.release(file_name);
  return f;
}

}  // namespace

std::mutex& drxflock() {
  static std::mutex m;
  return m;
}

int drxffread(void* file, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* f = static_cast<std::FILE*>(file);
  std::uint32_t n = 0;
  for (int c = 0; n < size && (c = std::fgetc(f)) != EOF;) buffer[n++] = static_cast<char>(c);
  *count = n;
  return n == size ? 1 : 0;
}

int drxfsetrow(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* kh = static_cast<KernelHandle*>(user);
  *count = 0;
  // The column is defined over the caller's buffer: never more than it holds.
  const std::int32_t room = static_cast<std::int32_t>(size < kDrxfSettingsRow ? size : kDrxfSettingsRow);
  if (room <= 1) return 0;
  char sql[256];
  std::snprintf(sql, sizeof sql, "%s", kDrxfSettingsSql);
  vci::CursorArea cda;
  std::uint16_t length = 0;
  std::int16_t ind = 0;
  if (VOPEN(&cda, kh->connection) != 0) {
    druedbint(kh, kDrdErrOpen, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
    return 0;
  }
  int failed = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0)
    failed = druedbint(kh, kDrdErrParse, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  else if (VBNDRV(&cda, ":settings_label", -1, kh->settings_label, sizeof kh->settings_label, vci::kExtString) != 0)
    failed = druedbint(kh, kDrdErrBind, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  else if (VDEFIN(&cda, 1, buffer, room, vci::kExtString, -1, &ind, nullptr, -1, -1, &length) != 0)
    failed = druedbint(kh, kDrdErrDefine, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  std::uint32_t n = 0;
  // A row longer than the buffer arrives cut (1406): its first bytes count.
  int fetched = failed == 0 ? VEXN(&cda, 1, 0) : 1;
  if (fetched == 0) fetched = VFETCH(&cda);
  if ((fetched == 0 || fetched == 1406) && ind != -1) {
    n = length;
    if (n >= static_cast<std::uint32_t>(room)) n = static_cast<std::uint32_t>(room) - 1;
    buffer[n] = '\0';
    if (const char* q = static_cast<const char*>(std::memchr(buffer, '?', n)))
      n = static_cast<std::uint32_t>(q - buffer);
  }
  VCLOSE(&cda);
  *count = n;
  return 0;
}

int drxflabel(KernelHandle* kh, const char* label) {
  // The same statement as the reader's, asked only whether a row is there.
  char held[sizeof kh->settings_label] = {};
  std::strncpy(held, label, sizeof held - 1);
  char sql[256];
  std::snprintf(sql, sizeof sql, "%s", kDrxfSettingsSql);
  char text[2] = {};
  std::int16_t ind = 0;
  vci::CursorArea cda;
  if (VOPEN(&cda, kh->connection) != 0)
    return druedbint(kh, kDrdErrOpen, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  int rc = 0;
  if (VPARSE(&cda, sql, -1, 0, 2) != 0)
    rc = druedbint(kh, kDrdErrParse, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  else if (VBNDRV(&cda, ":settings_label", -1, held, sizeof held, vci::kExtString) != 0)
    rc = druedbint(kh, kDrdErrBind, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  else if (VDEFIN(&cda, 1, text, sizeof text, vci::kExtString, -1, &ind) != 0)
    rc = druedbint(kh, kDrdErrDefine, plat::kKindError, kDrxfSrc, __LINE__, cda.return_code);
  if (rc == 0) {
    int fetched = VEXN(&cda, 1, 0);
    if (fetched == 0) fetched = VFETCH(&cda);
    // A settings text longer than the two bytes asked for arrives cut.
    if (fetched == kDbNoRow)
      rc = 2;
    else if (fetched != 0 && fetched != kDbTruncated)
      rc = druedbint(kh, kDrdErrExecute, plat::kKindError, kDrxfSrc, __LINE__, fetched);
  }
  VCLOSE(&cda);
  return rc;
}

namespace {

// Opens, parses and defines one of the dictionary statements.  0; 1 with
// the error pushed.
int prepare(DrxfRows* r, vci::CursorArea* cda, const char* sql, void* second, std::int32_t second_size,
            std::int16_t* ind) {
  KernelHandle* kh = r->kh;
  if (VOPEN(cda, kh->connection) != 0)
    return druedbint(kh, kDrdErrOpen, plat::kKindError, kDrxfSrc, __LINE__, cda->return_code);
  if (VPARSE(cda, sql, -1, 0, 2) != 0)
    return druedbint(kh, kDrdErrParse, plat::kKindError, kDrxfSrc, __LINE__, cda->return_code);
  if (VDEFIN(cda, 1, r->term, sizeof r->term, vci::kExtString, -1, &ind[0]) != 0 ||
      VDEFIN(cda, 2, second, second_size, vci::kExtString, -1, &ind[1]) != 0)
    return druedbint(kh, kDrdErrDefine, plat::kKindError, kDrxfSrc, __LINE__, cda->return_code);
  return 0;
}

// The next row of a statement (executed on the first call): true with the
// columns filled, false when the rows are exhausted (the cursor closed).
bool next_row(DrxfRows* r, vci::CursorArea* cda, bool first, char* second, std::size_t second_size) {
  r->term[0] = '\0';
  second[0] = '\0';
  r->ind[0] = r->ind[1] = 0;
  int rc = first ? VEXN(cda, 1, 0) : 0;
  if (rc == 0) rc = VFETCH(cda);
  // A value as wide as its column does not fit its buffer with the NUL: it
  // arrives cut (1406), and the row still counts; the rows after it are
  // read as well.
  if (rc != 0 && rc != kDbTruncated) {
    VCLOSE(cda);
    return false;
  }
  if (r->ind[0] == -1) r->term[0] = '\0';
  if (r->ind[1] == -1) second[0] = '\0';
  r->term[sizeof r->term - 1] = '\0';
  second[second_size - 1] = '\0';
  return true;
}

// The text of the next row (with the header before the first), into
// `piece`; its length, 0 when the rows are done.
std::size_t next_piece(DrxfRows* r, char* piece, std::size_t size) {
  while (r->phase < 4) {
    if (r->phase <= 1) {
      const bool first = r->phase == 0;
      r->phase = 1;
      if (!next_row(r, &r->concepts, first, r->category, sizeof r->category)) {
        r->phase = 2;
        continue;
      }
      const int n = std::snprintf(piece, size, "%s%s %s\n", first ? ".CONCEPTS\n" : "", r->term, r->category);
      return static_cast<std::size_t>(n);
    }
    const bool first = r->phase == 2;
    r->phase = 3;
    if (!next_row(r, &r->lex, first, r->topicalizer, sizeof r->topicalizer)) {
      r->phase = 4;
      break;
    }
    int n = std::snprintf(piece, size, "%s%s\n", first ? "\n.LEX\n" : "", r->term);
    if (r->topicalizer[0] != '\0') n += std::snprintf(piece + n, size - n, "%cTOPICALIZER\n", r->topicalizer[0]);
    return static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int drxfdictrows(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* r = static_cast<DrxfRows*>(user);
  *count = 0;
  if (r->open == 0) {
    if (prepare(r, &r->concepts, kDrxfConceptsSql, r->category, sizeof r->category, r->ind) != 0) {
      VCLOSE(&r->concepts);
      return 0;
    }
    if (prepare(r, &r->lex, kDrxfLexSql, r->topicalizer, sizeof r->topicalizer, r->ind) != 0) {
      VCLOSE(&r->concepts);
      VCLOSE(&r->lex);
      return 0;
    }
    r->open = 1;
  }
  std::uint32_t n = 0;
  // The carried-over bytes first.
  const std::uint32_t take = r->carried < size ? r->carried : size;
  std::memcpy(buffer, r->carry, take);
  std::memmove(r->carry, r->carry + take, r->carried - take);
  r->carried -= take;
  n = take;
  // A row's text is at most a header, 255 + 1 + 79 bytes and line ends
  // (or a term and its topicalizer line): it always fits the carry-over.
  static_assert(10 + (kDrxfTerm - 1) + 1 + (kDrxfCategory - 1) + 1 <= kDrxfCarry);
  static_assert(6 + (kDrxfTerm - 1) + 1 + 1 + 11 + 1 <= kDrxfCarry);
  while (n < size && r->carried == 0) {
    char piece[kDrxfCarry + 1];
    const std::size_t len = next_piece(r, piece, sizeof piece);
    if (len == 0) break;
    const std::uint32_t fit = static_cast<std::uint32_t>(len) < size - n ? static_cast<std::uint32_t>(len) : size - n;
    std::memcpy(buffer + n, piece, fit);
    n += fit;
    r->carried = static_cast<std::uint32_t>(len) - fit;
    std::memcpy(r->carry, piece + fit, r->carried);
  }
  *count = n;
  return n == size ? 1 : 0;
}

int drxfinit(DrxfInit* init) {
  KernelHandle* kh = init->kh;
  // 1. The library, with the kernel's memory.  The database dictionary
  // switch is left as the caller set it.
  say(kh, "..initializing Dovrane child heap\n");
  const AtaServices services{kh->root, kh->heaps, nullptr, kh->heaps != nullptr ? kh->heaps->top() : nullptr};
  int rc = ataProlog(&services);
  if (rc == kAtaNoMemory)
    return druepush(kh, 0, kDrgNoMemory, plat::kKindSevere, {plat::arg_text("drxfinit"), plat::arg_int(1)});
  if (rc == kAtaHeapFail) return druepushint(kh, 0, kDrxErrNoHeap, plat::kKindError, kDrxfSrc, __LINE__);
  if (rc != kAtaDone) return unexpected(kh, plat::kKindSevere, __LINE__, "ataProlog", rc);

  // From here until the session is in the handle, a failure stops the
  // library again: its heap lies under the handle's heaps, and a library
  // left started without a session would outlive them (nothing closes it).
  auto abandon = [](int pushed) {
    ataEpilog();
    return pushed;
  };

  // 2. An empty settings record.
  say(kh, "..initializing Dovrane settings\n");
  atis* settings = nullptr;
  rc = ataInit(&settings);
  if (rc == kAtaNoMemory)
    return abandon(druepush(kh, 0, kDrgNoMemory, plat::kKindSevere, {plat::arg_text("drxfinit"), plat::arg_int(4)}));
  if (rc != kAtaDone) return abandon(unexpected(kh, plat::kKindSevere, __LINE__, "ataInit", rc));

  // 3. The settings: the file, else the database row "GENERIC".
  if (plat::File* f = named_file("VLM_VDO_LSET")) {
    std::snprintf(kh->settings_label, sizeof kh->settings_label, "%s", "FSREAD");
    say(kh, "..reading Dovrane settings from filesystem\n");
    rc = atstUSet(settings, plat::FileService::stream(f), drxffread, kDrxfFileChunk);
    plat::file_service().close(f);
  } else {
    std::snprintf(kh->settings_label, sizeof kh->settings_label, "%s", "GENERIC");
    say(kh, "..reading Dovrane settings from database\n");
    rc = atstUSet(settings, kh, drxfsetrow, kDrxfSettingsRow);
  }
  if (rc != kAtaDone) return abandon(unexpected(kh, plat::kKindSevere, __LINE__, "atstUSet", rc));

  // 4. The session.
  say(kh, "..opening Dovrane session\n");
  rc = ataOpen(&session_of(kh), settings);
  if (rc != kAtaDone) return abandon(unexpected(kh, plat::kKindSevere, __LINE__, "ataOpen", rc));

  // 5. The user dictionary: the file, else the zyn_uda tables while the
  // switch is on.
  AtiSession* s = session_of(kh);
  rc = kAtaDone;
  if (plat::File* f = named_file("VLM_VDO_LDIC")) {
    say(kh, "..reading Dovrane dictionary from filesystem\n");
    rc = atstUDict(s, plat::FileService::stream(f), drxffread, kDrxfFileChunk);
    plat::file_service().close(f);
  } else if (kh->user_dict_flag != 0) {
    say(kh, "..reading Dovrane dictionary from database\n");
    DrxfRows rows{};
    rows.kh = kh;
    rc = atstUDict(s, &rows, drxfdictrows, kDrxfFileChunk);
    if (rows.open != 0) {
      if (rows.phase <= 1) VCLOSE(&rows.concepts);
      if (rows.phase <= 3) VCLOSE(&rows.lex);
    }
  }
  if (rc != kAtaDone) return unexpected(kh, plat::kKindSevere, __LINE__, "atstUDict", rc);

  // 6. The database cursors (their result is not looked at: a session
  // without them has no case conversion and no concept senses).
  if (kh->connection != nullptr) atadbOpen(s, kh->connection);
  return 0;
}

int drxfclose(KernelHandle* kh) {
  AtiSession*& s = session_of(kh);
  if (s != nullptr) atadbClose(s);
  say(kh, "..closing Dovrane session\n");
  int rc = ataClose(&s);
  if (rc != kAtaDone) return unexpected(kh, plat::kKindError, __LINE__, "ataClose", rc);
  rc = ataEpilog();
  if (rc != kAtaDone) return unexpected(kh, plat::kKindError, __LINE__, "ataEpilog", rc);
  return 0;
}
