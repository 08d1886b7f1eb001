// The directory reader (class 10): lists the folder its preference names
// and hands out the plain files one at a time (see drbg.h).
//
// A scan makes a queue of the folder's plain files in the listing's
// bytewise order of names; name, done and reject walk it.  Done deletes
// the file, reject keeps it with the warning 12100.  A file whose full
// name does not fit the 260-byte field is kept with 12103, never cut: a
// cut name would name another file, which done would then delete.
//
// Name takes the current file for the reader (an exclusive lock on an open
// descriptor, sdrgbclaim) until done or reject, so that two loads of one
// folder never load one file twice: the second passes over a file the
// first holds, or has deleted since the scan.  A symbolic link is never
// followed (a link to a file outside the folder would load that file).
// A file this load could not remove afterwards (a folder it may not
// write) is not loaded at all: loaded and left, it would be loaded again
// by every load.
//
// Done removes the file taken and nothing else: one written meanwhile (a
// program still writing it) is kept, since what was written after the
// load read it would go with it, and a file moved in over the name while
// the load read the one before (as a writer that "writes elsewhere and
// moves in" does) stays for the next load.
#include <algorithm>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/sdrgb.h"
#include "loader/drbg.h"
#include "loader/drbg_internal.h"

namespace {

constexpr const char* kSrc = "drbgd";

// Pushes `number` (kind 2) with the folder.  Answers 1.
int drbgdfail(DrbgdReader* r, int number) {
  return druepush(r->kh, 0, number, plat::kKindError, {plat::arg_text(r->directory)});
}

// Drops the head of the queue (giving it up when it was taken); the next
// file becomes current.  2 when none is left, else 0.
int drbgdnext(DrbgdReader* r) {
  sdrgbrelease(r->kh, &r->claim);
  DrbgdFile* head = r->current;
  if (head == nullptr) return 2;
  r->current = head->next;
  drumfree(r->kh, r->kh->heaps, r->heap, &head);
  return r->current != nullptr ? 0 : 2;
}

// Keeps the current file with the warnings `number` (with the file name
// and `detail` when given) and 12100, and drops it from the queue: 0 or 2
// as drbgdnext.
int drbgdkeep(DrbgdReader* r, int number, const char* detail = nullptr) {
  const char* name = r->current->name;
  if (number == kDrbgErrNoOpen)
    druepush(r->kh, 0, number, plat::kKindError, {plat::arg_text(name)});
  else if (number != 0 && detail != nullptr)
    druepush(r->kh, 0, number, plat::kKindWarning, {plat::arg_text(name), plat::arg_text(detail)});
  else if (number != 0)
    druepush(r->kh, 0, number, plat::kKindWarning, {plat::arg_text(name)});
  druepush(r->kh, 0, kDrbgErrRejected, plat::kKindWarning, {plat::arg_text(name)});
  ++r->kept;
  return drbgdnext(r);
}

// Drops the whole queue.
void drbgdclear(DrbgdReader* r) {
  while (r->current != nullptr) drbgdnext(r);
}

// Queues the plain files of the listing in its order.  0; 1 with 10900.
int drbgdqueue(DrbgdReader* r, const SdrgbEntry* first) {
  KernelHandle* kh = r->kh;
  DrbgdFile** tail = &r->current;
  for (const SdrgbEntry* e = first; e != nullptr; e = e->next) {
    const int kind = sdrgbisdir(e->path);
    if (kind == 1) continue;
    if (kind != 0) {
      druepushint(kh, 0, kDrbgErrMissing, plat::kKindError, kSrc, __LINE__, {plat::arg_text(e->path)});
      druepush(kh, 0, kDrbgErrRejected, plat::kKindWarning, {plat::arg_text(e->path)});
      continue;
    }
    if (std::strlen(e->path) >= kDrbgPathSize) {  // never cut
      const auto most = static_cast<std::int32_t>(kDrbgPathSize - 1);
      druepush(kh, 0, kDrbgErrLongName, plat::kKindWarning, {plat::arg_text(e->path), plat::arg_int(most)});
      druepush(kh, 0, kDrbgErrRejected, plat::kKindWarning, {plat::arg_text(e->path)});
      ++r->kept;
      continue;
    }
    auto* f = static_cast<DrbgdFile*>(drumalloc(kh, kh->heaps, r->heap, 1, sizeof(DrbgdFile), DRUM_HERE));
    if (f == nullptr) return druepush(kh, 0, kDrgNoMemory, plat::kKindError);
    std::memcpy(f->name, e->path, std::strlen(e->path) + 1);
    std::int64_t size = -1;
    std::int64_t mtime = -1;
    sdrgbstat(e->path, &size, &mtime);
    f->size = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, -1, INT32_MAX));
    f->mtime = static_cast<std::int32_t>(std::clamp<std::int64_t>(mtime, -1, INT32_MAX));
    f->next = nullptr;
    *tail = f;
    tail = &f->next;
  }
  return 0;
}

// Releases the entries sdrgblist allocated after the first.
void drbgdrelease(DrbgdReader* r, SdrgbEntry* first) {
  SdrgbEntry* e = first->next;
  while (e != nullptr) {
    SdrgbEntry* next = e->next;
    drumfree(r->kh, r->kh->heaps, r->heap, &e);
    e = next;
  }
  first->next = nullptr;
}

}  // namespace

void* drbgdcreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrbgdReader>(kh, heap, [](DrbgdReader& r) {
    r.tmpl = {kDrdClassReader, 1, nullptr};
    r.open = drbgdopen;
    r.scan = drbgdscan;
    r.name = drbgdname;
    r.done = drbgddone;
    r.reject = drbgdreject;
    r.free = drbgdfree;
    r.pref = -1;
    r.policy = -1;
    r.claim.fd = -1;
  });
}

int drbgdopen(void* reader, std::int32_t policy_id, std::int32_t pref_id) {
  auto* r = static_cast<DrbgdReader*>(reader);
  return drbgopen(r->kh, &r->policy, &r->pref, policy_id, pref_id, 1, kSrc, __LINE__, [r](const DrdAttr& a) {
    // A folder that does not fit is refused, never cut.
    if (std::strlen(a.text) >= sizeof r->directory) {
      const auto most = static_cast<std::int32_t>(sizeof r->directory - 1);
      druepush(r->kh, 0, kDrbgErrLimit, plat::kKindError,
               {plat::arg_text("the folder name"), plat::arg_int(most), plat::arg_text(a.text)});
      return druepush(r->kh, 0, kDrbgErrDirectory, plat::kKindError, {plat::arg_text(a.text)});
    }
    std::memcpy(r->directory, a.text, std::strlen(a.text) + 1);
    return 0;
  });
}

int drbgdscan(DrbgdReader* r) {
  KernelHandle* kh = r->kh;
  drbgdclear(r);
  r->kept = 0;
  r->unremoved = 0;
  if (sdrgbisdir(r->directory) == 0) return drbgdfail(r, kDrbgErrDirectory);
  dracnprint(kh, kh->out, "scanning directory: %s\n", {plat::arg_text(r->directory)});
  // The listing lives in the reader's heap until the queue is made.
  auto* first = static_cast<SdrgbEntry*>(drumalloc(kh, kh->heaps, r->heap, 1, sizeof(SdrgbEntry), DRUM_HERE));
  if (first == nullptr) return druepush(kh, 0, kDrgNoMemory, plat::kKindError);
  const int rc = sdrgblist(kh, r->heap, r->directory, first);
  int answer = 0;
  if (rc == 2)
    answer = druepush(kh, 0, kDrgNoMemory, plat::kKindError);
  else if (rc != 0)
    answer = drbgdfail(r, kDrbgErrDirectory);
  else if (drbgdqueue(r, first) != 0)
    answer = 1;
  drbgdrelease(r, first);
  drumfree(kh, kh->heaps, r->heap, &first);
  if (answer != 0) {
    drbgdclear(r);
    return answer;
  }
  return r->current != nullptr ? 0 : 2;
}

int drbgdname(DrbgdReader* r, char* buffer) {
  // Two loads of one folder would otherwise both load a file (its rows
  // twice) and both delete it.  Only a file taken is handed out: done
  // removes no file that was not.
  while (r->current != nullptr && r->claim.fd < 0) {
    const int taken = sdrgbclaim(r->kh, r->current->name, &r->claim);
    if (taken == 0) {
      const int why = sdrgbremovable(r->kh, r->current->name);
      if (why == 0) break;
      drbgdkeep(r, kDrbgErrStays, std::strerror(why));
    } else if (taken == 2) {
      drbgdkeep(r, 0);
    } else if (taken == -1) {
      drbgdkeep(r, kDrbgErrNoOpen);
    } else {
      drbgdnext(r);
    }
  }
  if (r->current == nullptr) return 2;
  std::memcpy(buffer, r->current->name, std::strlen(r->current->name) + 1);
  return 0;
}

int drbgddone(DrbgdReader* r) {
  KernelHandle* kh = r->kh;
  if (r->current == nullptr) return 2;
  const char* name = r->current->name;
  if (sdrgbchanged(kh, &r->claim) != 0) return drbgdkeep(r, kDrbgErrChanged);
  int error = 0;
  char* aside = nullptr;
  const int rc = sdrgbremove(kh, name, &r->claim, &error, &aside);
  if (rc == 1) {
    druepush(kh, 0, kDrbgErrReplaced, plat::kKindWarning, {plat::arg_text(name)});
    // What took the name for a moment stays beside it, to load next time.
    if (aside != nullptr) druepush(kh, 0, kDrbgErrRejected, plat::kKindWarning, {plat::arg_text(aside)});
  } else if (rc != 0) {
    druepush(kh, 0, kDrbgErrUnremoved, plat::kKindError,
             {plat::arg_text(aside != nullptr ? aside : name), plat::arg_text(std::strerror(error))});
    ++r->kept;
    ++r->unremoved;
  }
  sdrgbfree(kh, aside);
  return drbgdnext(r);
}

int drbgdreject(DrbgdReader* r) {
  if (r->current == nullptr) return 2;
  return drbgdkeep(r, 0);
}

int drbgdfree(DrbgdReader** reader) {
  if (reader == nullptr || *reader == nullptr) return 0;
  DrbgdReader* r = *reader;
  drbgdclear(r);
  drumfree(r->kh, r->kh->heaps, r->heap, reader);
  *reader = nullptr;
  return 0;
}
