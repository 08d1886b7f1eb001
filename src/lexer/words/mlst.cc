// Stemmer object: lexicon location and opening, the two lookups with their
// case retry, and the status messages.
//
// Buffers of the lookups:
//   - the case retry works on a 256-byte copy of the word, so a word of
//     more than 255 bytes is refused there (it ends as not found);
//   - the German retry gathers the lower-case results and those of the
//     capitalised word in a 512-byte work buffer before they go back,
//     sorted and each once, into the caller's buffer;
//   - mlstexpand reads the stems into a 512-byte buffer and the forms of
//     every stem after the first into a temporary block as large as the
//     room left in the caller's buffer.
#include "lexer/words/mlst.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/env.h"
#include "platform/core/heap.h"
#include "platform/db/vci.h"
#include "platform/lexicon/lexicon.h"

#ifndef DOVRANE_LEXICON_DIR
#error "DOVRANE_LEXICON_DIR must name the folder the build makes the lexicons in"
#endif

namespace {

constexpr const char* kFiles[kMlstLanguages] = {"mlen.is", "mlen.ds", "mlfr.is", "mlde.is",
                                                "mlit.is", "mlho.is", "mles.is"};

// Language index of "mlde.is", which gets the capital-first retry.
constexpr std::int32_t kMlstGerman = 3;

constexpr std::size_t kMlstRetryWord = 256;   // copy of the word in the case retry
constexpr std::size_t kMlstWorkBuffer = 512;  // German retry and stems of mlstexpand
constexpr std::size_t kMlstPathMax = 255;     // the expanded lexicon folder

// The unexpanded name of the lexicon folder.
constexpr const char* kMlstZynDir = "%ZYN73%/admin/";

// Messages of mlstmsg (texts as the runtime and stemmer give them).
struct MlstMessage {
  int status;
  const char* text;
};
constexpr MlstMessage kMessages[] = {
    {0, "No error occurred."},
    {-1,
     "The file cannot be opened, either because it cannot be found or because it is protected or "
     "locked."},
    {-2, "The file is of the wrong type, or is damaged."},
    {-3, "Insufficient memory is available to complete the function."},
    {-10, "A character in the input word is not part of the alphabet for this lexical transducer."},
    {-12, "The output of the function is too long to fit in the provided buffer."},
    {-21, "The client output bufer is too small to contain the output."},
    {-24,
     "The cient output buffer is full of results, and there are additional results awaiting "
     "the continuation of the operation."},
    {-100, "Unspecified error occurred in stemmer."},
    {-101, "No memory available to create object."},
    {-102, "Unable to load stemming lexical library."},
    {-103, "Unable to find lexical library in $(VELMOR_HOME)/mlx/admin."},
    {-104, "The stemming lexicon did not contain the word to be stemmed."},
};
constexpr const char* kNoMessage = "No valid message for this error code.";

// ISO-8859-1 case maps of the retry: 41-5A and C0-DE are the upper-case
// letters, 61-7A and E0-FE their lower-case partners (D7 and F7, the
// multiplication and division signs, map to each other as the table of
// the maps gives them).
unsigned char lower_of(unsigned char c) {
  return (c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE) ? static_cast<unsigned char>(c + 0x20) : c;
}
unsigned char upper_of(unsigned char c) {
  return (c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE) ? static_cast<unsigned char>(c - 0x20) : c;
}

// The object's allocator: malloc, behind the core services' failure switch
// so tests reach the out-of-memory paths.
void* mlst_alloc(std::size_t size) {
  if (plat::HeapManager::inject_failure()) return nullptr;
  return std::malloc(size);
}

// The identity of the file at `path` (all zero when it cannot be read).
MlstFileId file_id(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return MlstFileId{};
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return MlstFileId{static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino),
                    static_cast<std::uint64_t>(sb.st_size), ns(sb.st_mtim), ns(sb.st_ctim)};
}

// Frees the lexicon a reset kept.
void drop_kept(MlstObject* st) {
  lexfree(st->kept);
  st->kept = nullptr;
}

// Opens the lexicon of the object's language: 0 with st->lexicon set, or
// the failing status (a missing file is kMlstNoLexicon).  The lexicon the
// last reset kept is taken again when it is of this language and its file
// has not changed since it was opened (opening reads and checks the whole
// file, which would cost a stem query most of its time at every batch); a
// file replaced or rewritten is opened anew.
// The path of the lexicon of `language` into *path: kMlstOk, kMlstFailed
// (no lexicon for the language) or kMlstNoLexicon (no folder).
int mlst_path(std::int32_t language, std::string* path) {
  const char* name = mlstfile(language);
  if (name == nullptr) return kMlstFailed;
  char dir[kMlstPathMax + 1];
  if (mlstlexdir(dir, sizeof dir) < 0) return kMlstNoLexicon;
  *path = std::string(dir) + name;
  return kMlstOk;
}

int mlst_open(MlstObject* st) {
  std::string path;
  if (const int found = mlst_path(st->language, &path); found != kMlstOk) return found;
  const MlstFileId id = file_id(path);
  if (st->kept != nullptr && st->kept_language == st->language && id == st->opened && id != MlstFileId{}) {
    st->lexicon = st->kept;
    st->kept = nullptr;
    return kMlstOk;
  }
  drop_kept(st);
  lex::Handle* h = lexopen(path.c_str());
  const int status = lexstatus(h);
  if (status == lex::kLexOk) {
    st->lexicon = h;
    st->opened = id;
    return kMlstOk;
  }
  lexfree(h);
  return status == lex::kLexCannotOpen ? kMlstNoLexicon : status;
}

int mlst_ensure_open(MlstObject* st) { return st->lexicon != nullptr ? kMlstOk : mlst_open(st); }

// Whether the object's lexicon is there, by its header alone (see
// mlstcreate): kMlstOk, or the status its opening would give for a file
// missing or not a lexicon.
int mlst_probe(const MlstObject* st) {
  std::string path;
  if (const int found = mlst_path(st->language, &path); found != kMlstOk) return found;
  const int status = lexprobe(path.c_str());
  return status == lex::kLexCannotOpen ? kMlstNoLexicon : status;
}

// Bytes taken by `count` NUL-separated texts at buf.
std::size_t list_bytes(const char* buf, int count) {
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) n += std::strlen(buf + n) + 1;
  return n;
}

// The German retry: `found` lower-case results are in buf; look up `copy`
// (lower case) with a capital first letter and merge both sets.  The
// number of results, or a negative status.
int mlst_retry_german(MlstObject* st, char* copy, char* buf, std::size_t size, int found) {
  const std::size_t have = list_bytes(buf, found);
  if (have >= kMlstWorkBuffer) return kMlstFailed;
  char work[kMlstWorkBuffer];
  std::memcpy(work, buf, have);
  copy[0] = static_cast<char>(upper_of(static_cast<unsigned char>(copy[0])));
  int r = lexlookup(copy, work + have, sizeof work - have, st->mode, st->lexicon);
  // A capital outside the alphabet means the capitalised word is not there.
  if (r == lex::kLexAlphabet && found > 0) r = 0;
  if (r < 0) return r;
  // Kept deliberately: stems found in lower case stay when the capitalised
  // word has none.
  if (r == 0) return found > 0 ? found : kMlstFailed;
  std::vector<std::string_view> all;
  for (std::size_t at = 0; static_cast<int>(all.size()) < found + r;) {
    all.emplace_back(work + at);
    at += all.back().size() + 1;
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::string out;
  for (std::string_view t : all) {
    out.append(t);
    out.push_back('\0');
  }
  if (out.size() > size) return lex::kLexTooLong;
  std::memcpy(buf, out.data(), out.size());
  return static_cast<int>(all.size());
}

// The case retry of a word not found as given: the number of results
// (>= 0), or a negative status.
int mlst_case_retry(MlstObject* st, const char* word, char* buf, std::size_t size) {
  const std::size_t len = std::strlen(word);
  if (len >= kMlstRetryWord) return kMlstFailed;  // refused: never copied past the copy
  char copy[kMlstRetryWord];
  for (std::size_t i = 0; i <= len; ++i) {
    copy[i] = static_cast<char>(lower_of(static_cast<unsigned char>(word[i])));
  }
  int found = 0;
  if (std::strcmp(copy, word) != 0) {
    found = lexlookup(copy, buf, size, st->mode, st->lexicon);
    if (found < 0) return found;
  }
  if (st->language == kMlstGerman) return mlst_retry_german(st, copy, buf, size, found);
  if (found > 0) return found;
  copy[0] = static_cast<char>(upper_of(static_cast<unsigned char>(copy[0])));
  const int r = lexlookup(copy, buf, size, st->mode, st->lexicon);
  return r == 0 ? kMlstFailed : r;
}

// Forms of one stem into buf: the count, or a negative status.  A stem
// without forms is its own only form.
int mlst_generate(MlstObject* st, const char* stem, char* buf, std::size_t size) {
  const int r = lexlookup(stem, buf, size, kMlstModeForms, st->lexicon);
  if (r != 0) return r;
  const std::size_t len = std::strlen(stem);
  // The stem must fit whole: a cut stem would be a wrong form, so a buffer
  // too small for it asks for a larger one.
  if (len + 1 > size) return lex::kLexTooLong;
  std::memcpy(buf, stem, len + 1);
  return 1;
}

// True when `t` is one of the `count` texts at list.
bool list_has(const char* list, int count, const char* t) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(list, t) == 0) return true;
    list += std::strlen(list) + 1;
  }
  return false;
}

}  // namespace

const char* mlstfile(int language) { return language >= 0 && language < kMlstLanguages ? kFiles[language] : nullptr; }

int mlstlanguage(int attribute) {
  switch (attribute) {
    case 2: return 1;
    case 3: return 5;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 6;
    default: return 0;  // 1, and 8 to 10
  }
}

int mlstlexdir(char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return -1;
  char value[2];
  plat::EnvStatus es{};
  const int n = plat::platenv("ZYN73", value, sizeof value, &es);
  const bool zyn_set = n > 0 || n == -2;  // -2: set, longer than this probe
  int len;
  if (zyn_set) {
    len = vcienvexpand(kMlstZynDir, buf, std::min(size, kMlstPathMax + 1));
  } else {
    const std::string dir = std::string(DOVRANE_LEXICON_DIR) + "/";
    len = dir.size() < size ? static_cast<int>(dir.size()) : -1;
    if (len >= 0) std::memcpy(buf, dir.c_str(), dir.size() + 1);
  }
  if (len < 0) {
    std::strncpy(buf, kMlstZynDir, size - 1);
    buf[size - 1] = '\0';
  }
  return len;
}

MlstObject* mlstcreate(plat::HeapManager* memory, plat::Heap* heap, const MlstSettings* settings, int* status) {
  auto* st = static_cast<MlstObject*>(mlst_alloc(sizeof(MlstObject)));
  if (st == nullptr) {
    *status = kMlstNoMemory;
    return nullptr;
  }
  std::memset(st, 0, sizeof *st);
  st->stem = mlststem;
  st->expand = mlstexpand;
  st->setopt = mlstsetopt;
  st->reset = mlstreset;
  st->free = mlstfree;
  st->language = settings->language;
  st->mode = settings->mode;
  st->third = settings->third;
  st->case_retry = settings->case_retry;
  st->memory = memory;
  st->heap = heap;
  if (lexinit() < 0) {
    std::free(st);
    *status = kMlstNoRuntime;
    return nullptr;
  }
  const int present = mlst_probe(st);
  if (present != kMlstOk) {
    lexterm();
    std::free(st);
    *status = present;
    return nullptr;
  }
  *status = kMlstOk;
  return st;
}

int mlststem(MlstObject* st, const char* word, char* buf, std::size_t size, int* count) {
  const int opened = mlst_ensure_open(st);
  if (opened != kMlstOk) return opened;
  const int r = lexlookup(word, buf, size, st->mode, st->lexicon);
  if (r > 0) {
    *count = r;
    return kMlstOk;
  }
  if (r < 0 && r != lex::kLexAlphabet) {
    *count = 0;
    return kMlstFailed;
  }
  if (st->case_retry == 0) return kMlstOk;
  const int retry = mlst_case_retry(st, word, buf, size);
  if (retry >= 0) {
    *count = retry;
    return kMlstOk;
  }
  *count = 0;
  if (size > 0) buf[0] = '\0';
  return kMlstNotFound;
}

int mlstexpand(MlstObject* st, const char* word, char* buf, std::size_t size, int* count) {
  *count = 0;
  char stems[kMlstWorkBuffer];
  int nstems = 0;
  const std::int32_t mode = st->mode;
  st->mode = kMlstModeStems;
  const int status = mlststem(st, word, stems, sizeof stems, &nstems);
  st->mode = mode;
  if (status != kMlstOk) return status;
  if (nstems == 0) return kMlstOk;

  const char* stem = stems;
  int total = mlst_generate(st, stem, buf, size);
  if (total < 0) return total;
  std::size_t used = list_bytes(buf, total);
  for (int i = 1; i < nstems; ++i) {
    stem += std::strlen(stem) + 1;
    const std::size_t left = size - used;
    char* tmp = left > 0 ? static_cast<char*>(mlst_alloc(left)) : nullptr;
    if (left > 0 && tmp == nullptr) return kMlstNoMemory;
    const int n = mlst_generate(st, stem, tmp, left);
    if (n < 0) {
      std::free(tmp);
      return n;
    }
    const char* t = tmp;
    for (int k = 0; k < n; ++k) {
      const std::size_t len = std::strlen(t) + 1;
      if (!list_has(buf, total, t)) {
        std::memcpy(buf + used, t, len);  // fits: the block is the room left
        used += len;
        ++total;
      }
      t += len;
    }
    std::free(tmp);
  }
  *count = total;
  return kMlstOk;
}

int mlstsetopt(MlstObject* st, const MlstSettings* settings) {
  if (settings->language != st->language && st->lexicon != nullptr) {
    lexfree(st->lexicon);
    st->lexicon = nullptr;
  }
  st->language = settings->language;
  st->mode = settings->mode;
  st->third = settings->third;
  st->case_retry = settings->case_retry;
  return mlst_ensure_open(st);
}

int mlstreset(MlstObject* st) {
  if (st->lexicon != nullptr) {
    drop_kept(st);
    st->kept = st->lexicon;
    st->kept_language = st->language;
    st->lexicon = nullptr;
  }
  return kMlstOk;
}

void mlstfree(MlstObject* st) {
  if (st == nullptr) return;
  drop_kept(st);
  lexfree(st->lexicon);
  lexterm();
  std::free(st);
}

int mlstmsg(int status, char* buf, std::size_t size) {
  const char* text = kNoMessage;
  int rc = kMlstFailed;
  for (const MlstMessage& m : kMessages) {
    if (m.status == status) {
      text = m.text;
      rc = status == kMlstNotFound ? kMlstFailed : 0;
      break;
    }
  }
  if (buf != nullptr && size > 0) {
    std::strncpy(buf, text, size - 1);
    buf[size - 1] = '\0';
  }
  return rc;
}
