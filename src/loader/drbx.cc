// The file translators (class 9): between the directory reader, which
// hands out a folder's files, and the loader engine, which loads a load
// file (see drbg.h).
//
// The pass-through translator hands each file on as it is.  The command
// translator runs a program of $VELMOR_HOME/bin over each file:
//
//   <home>/bin/<program> <input file> <output file>
//
// from an argument vector, never through a shell, so a file named
// "a b;$(x).load" reaches the program as it stands.  The output file is
// made new (mode 0600) before the program runs, with the prefix "drbx";
// it is deleted at the file's done or reject, so none is left behind.
// The program runs under the CPU and wall-clock limits of
// ZYN_CONVERT_SECONDS (sdrgbrun); one stopped at a limit leaves the file
// rejected (11130, 12007), since what it wrote is a part at most.  A
// program that fails has what it wrote on standard error pushed before its
// status (11131); one that succeeds has it dropped.
// A program name holding a path separator is refused: the program must
// be one of the home's own.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/sdrgb.h"
#include "loader/drbg.h"
#include "loader/drbg_internal.h"
#include "platform/core/env.h"

namespace {

constexpr const char* kSrcU = "drbxu";
constexpr const char* kSrcN = "drbxn";

// Creates a translator with the operations of one member.
template <class Fill>
void* drbxmake(KernelHandle* kh, plat::Heap* heap, Fill fill) {
  return drdobjnew<DrbxTranslator>(kh, heap, [&](DrbxTranslator& t) {
    t.names = drbxnames;
    t.free = drbxfree;
    t.pref = -1;
    t.policy = -1;
    fill(t);
  });
}

// Copies `text` into a field of `size` bytes; false when it does not fit.
bool drbxfits(char* field, std::size_t size, const char* text) {
  const std::size_t len = std::strlen(text);
  if (len >= size) return false;
  std::memcpy(field, text, len + 1);
  return true;
}

// Pushes 12107: `what` does not fit the `size` bytes of its field.
// Answers 1.
int drbxlimit(KernelHandle* kh, const char* what, std::size_t size, const char* text) {
  return druepush(kh, 0, kDrbgErrLimit, plat::kKindError,
                  {plat::arg_text(what), plat::arg_int(static_cast<std::int32_t>(size - 1)), plat::arg_text(text)});
}

// Pushes 12002 with `text`, then the open's internal 51501.  Answers 1.
int drbxuopenfail(DrbxTranslator* t, const char* text) {
  druepush(t->kh, 0, kDrbgErrProgram, plat::kKindError, {plat::arg_text(text)});
  return druepushint(t->kh, 0, kDrbgErrOpen, plat::kKindError, kSrcU, __LINE__);
}

// Hands the current output file to the caller.
void drbxhand(DrbxTranslator* t, char* table, char* second, std::uint8_t* separate) {
  std::memcpy(table, t->table, sizeof t->table);
  std::memcpy(second, t->second, sizeof t->second);
  *separate = t->separate;
}

// Deletes the current output file, if any.
void drbxdrop(DrbxTranslator* t) {
  if (t->output != nullptr) sdrgbdelete(t->kh, t->output);
  t->output = nullptr;
}

}  // namespace

void* drbxucreate(KernelHandle* kh, plat::Heap* heap) {
  return drbxmake(kh, heap, [](DrbxTranslator& t) {
    t.tmpl = {kDrdClassTranslator, 2, nullptr};
    t.open = drbxuopen;
    t.run = drbxurun;
    t.done = drbxudone;
    t.reject = drbxureject;
  });
}

void* drbxncreate(KernelHandle* kh, plat::Heap* heap) {
  return drbxmake(kh, heap, [](DrbxTranslator& t) {
    t.tmpl = {kDrdClassTranslator, 1, nullptr};
    t.open = drbxnopen;
    t.run = drbxnrun;
    t.done = drbxndone;
    t.reject = drbxnreject;
  });
}

int drbxuopen(void* translator, std::int32_t policy_id, std::int32_t pref_id) {
  auto* t = static_cast<DrbxTranslator*>(translator);
  if (t->policy != -1) return t->policy == policy_id ? 0 : 1;
  bool toolong = false;
  const int rc = drbgopen(t->kh, &t->policy, &t->pref, policy_id, pref_id, 1, kSrcU, __LINE__, [&](const DrdAttr& a) {
    if (drbxfits(t->program, sizeof t->program, a.text)) return 0;
    toolong = true;
    drbxlimit(t->kh, "the program name", sizeof t->program, a.text);
    return drbxuopenfail(t, a.text);
  });
  if (rc != 0) {
    if (!toolong) druepushint(t->kh, 0, kDrbgErrOpen, plat::kKindError, kSrcU, __LINE__);
    return 1;
  }
  // The program must be one of the home's own: no path in its name.
  if (t->program[0] == '\0' || std::strpbrk(t->program, "/\\") != nullptr) return drbxuopenfail(t, t->program);
  if (drbxupath(t->kh, t->heap, t->program) != 0) return drbxuopenfail(t, t->program);
  if (sdrgbisexe(t->kh, t->program) != 0) return drbxuopenfail(t, t->program);
  return 0;
}

int drbxnopen(void* translator, std::int32_t policy_id, std::int32_t pref_id) {
  auto* t = static_cast<DrbxTranslator*>(translator);
  return drbgopen(t->kh, &t->policy, &t->pref, policy_id, pref_id, 1, kSrcN, __LINE__, [t](const DrdAttr& a) {
    if (a.number > 0) t->separate = 1;
    return 0;
  });
}

int drbxupath(KernelHandle* kh, plat::Heap* heap, char* program) {
  // The status area comes from the heap and goes back at once.
  auto* status = static_cast<plat::EnvStatus*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(plat::EnvStatus), DRUM_HERE));
  if (status == nullptr) return druepush(kh, 0, kDrgNoMemory, plat::kKindError);
  char home[kDrbgPathSize];
  const int len = plat::platenv("VELMOR_HOME", home, sizeof home, status);
  const std::int32_t needed = status->needed;
  drumfree(kh, kh->heaps, heap, &status);
  // A home longer than its field is set, and said so, never cut.
  if (len <= 0 && needed > 0) return drbxlimit(kh, "VELMOR_HOME", sizeof home, std::getenv("VELMOR_HOME"));
  if (len <= 0) return druepush(kh, 0, kDrbgErrNoHome, plat::kKindError);
  const std::string path = std::string(home) + "/bin/" + program;
  if (path.size() >= kDrbgProgramSize) return drbxlimit(kh, "the program's path", kDrbgProgramSize, path.c_str());
  std::memcpy(program, path.c_str(), path.size() + 1);
  return 0;
}

int drbxnames(DrbxTranslator* t, const char* table, const char* second) {
  const char* bad = !drbxfits(t->table, sizeof t->table, table)      ? table
                    : !drbxfits(t->second, sizeof t->second, second) ? second
                                                                     : nullptr;
  if (bad == nullptr) return 0;
  t->table[0] = '\0';
  t->second[0] = '\0';
  return drbxlimit(t->kh, "the table name", kDrbgTableSize, bad);
}

int drbxurun(DrbxTranslator* t, DrbgdReader* reader, char* output, char* table, char* second, std::uint8_t* separate) {
  KernelHandle* kh = t->kh;
  drbxdrop(t);
  char input[kDrbgPathSize];
  for (bool first = true;; first = false) {
    const int named = reader->name(reader, input);
    if (named == 1 && !first) dracnprint(kh, kh->out, "Cannot recover from previous errors...\n");
    if (named != 0) return named;

    char* out = sdrgbtempnam(kh, nullptr, "drbx");
    if (out != nullptr && std::strlen(out) >= kDrbgPathSize) {
      drbxlimit(kh, "the temporary file name", kDrbgPathSize, out);
      sdrgbdelete(kh, out);  // a name the engine's field cannot hold
      out = nullptr;
    }
    if (out == nullptr) {
      druepush(kh, 0, kDrbgErrNoTemp, plat::kKindError);
      return druepush(kh, 0, kDrbgErrNoTempFor, plat::kKindError, {plat::arg_text(input)});
    }
    std::int64_t insize = -1, outsize = -1, mtime = 0;
    const int instat = sdrgbstat(input, &insize, &mtime);
    SdrgbReport report;
    const int status = sdrgbrun(kh, {t->program, input, out}, nullptr, &report);
    if (status != 0) {
      const std::string command = std::string(t->program) + " " + input + " " + out;
      dracnprint(kh, kh->out, "executing command: %s\n", {plat::arg_text(command.c_str())});
      sdrgbsaid(kh, t->program, &report);
      if (report.stopped == kSdrgbEnded) {
        const std::int32_t code = status;
        druepush(kh, 0, kDrbgErrStatus, plat::kKindError, {plat::arg_int(code)});
      }
    }
    const int outstat = sdrgbstat(out, &outsize, &mtime);
    // A program stopped at a limit wrote a part at most: its file is
    // rejected, never loaded in part.
    const bool stopped = report.stopped != kSdrgbEnded;
    if (!stopped && outstat == 0 && outsize > 0) {
      t->output = out;
      std::memcpy(output, out, std::strlen(out) + 1);
      drbxhand(t, table, second, separate);
      return 0;
    }
    int next = 0;
    sdrgbdelete(kh, out);
    if (stopped) {
      druepush(kh, 0, kDrbgErrNoTempFor, plat::kKindError, {plat::arg_text(input)});
      next = reader->reject(reader);
    } else if (instat == 0 && outstat == 0 && insize == 0) {
      next = reader->done(reader);
    } else {
      druepush(kh, 0, kDrbgErrNoOutput, plat::kKindError, {plat::arg_text(input)});
      next = reader->reject(reader);
    }
    if (next == 2) return 2;
    if (next != 0) {
      dracnprint(kh, kh->out, "Cannot recover from previous errors...\n");
      return 1;
    }
  }
}

int drbxnrun(DrbxTranslator* t, DrbgdReader* reader, char* output, char* table, char* second, std::uint8_t* separate) {
  const int rc = reader->name(reader, output);
  drbxhand(t, table, second, separate);
  return rc;
}

int drbxudone(DrbxTranslator* t, DrbgdReader* reader) {
  drbxdrop(t);
  return reader->done(reader);
}

int drbxureject(DrbxTranslator* t, DrbgdReader* reader) {
  drbxdrop(t);
  return reader->reject(reader);
}

int drbxndone(DrbxTranslator*, DrbgdReader* reader) { return reader->done(reader); }

int drbxnreject(DrbxTranslator*, DrbgdReader* reader) { return reader->reject(reader); }

int drbxfree(DrbxTranslator** translator) {
  if (translator == nullptr || *translator == nullptr) return 0;
  DrbxTranslator* t = *translator;
  drbxdrop(t);
  drumfree(t->kh, t->kh->heaps, t->heap, translator);
  *translator = nullptr;
  return 0;
}
