// The operating-system layer (sdrgb): the few places where the kernel
// touches the operating system directly.
//
// Running a user's program on temporary files, listing a directory and
// looking at a file go through here, so that the filters and the
// load-server components stay free of platform calls.  Files are raw
// descriptors, opened close-on-exec so that programs run from here never
// inherit them.  Temporary names are malloc'd strings of the C run-time,
// not kernel heap memory.  Nothing here pushes an error but sdrgbsaid,
// which exists to push what a failed program left: every other routine
// reports failure by its result only, and the callers push their own.
//
// Programs run from an argument vector, never through a shell: a file name
// holding blanks, ';' or "$(...)" reaches the program as it stands.  There
// is no "program associated with a file type" on this platform, so only
// files that are executable themselves are run.  The programs run here are
// a site's converters (the user filter's, the binary filter's per-format
// programs, the converter kit's, the load server's command translator's),
// and they read documents that come from outside: each runs under a CPU
// and a wall-clock limit of ZYN_CONVERT_SECONDS seconds (default 60), so
// that one hanging or looping conversion cannot hold a whole run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "kernel/kernel_handle.h"

// Room of a directory entry's path, terminator included.  A file whose full
// path does not fit is left out of a listing, never cut short (a cut name
// could name another file).
inline constexpr std::size_t kSdrgbPathSize = 4096;

// One file found by sdrgblist.
struct SdrgbEntry {
  char path[kSdrgbPathSize];  // the directory, "/" unless it ends with one, and the file name
  SdrgbEntry* next;           // next entry, null after the last
};

// Opens `path` with `flags` (O_CLOEXEC added) and permission `mode`: the
// descriptor, or -1.
int sdrgbopen(KernelHandle* kh, const char* path, int flags, int mode);

// Reads up to `count` bytes: the bytes read, 0 at the end, -1 on error.
ssize_t sdrgbread(KernelHandle* kh, int fd, void* buffer, std::size_t count);

// Writes `count` bytes: the bytes written, or -1.
ssize_t sdrgbwrite(KernelHandle* kh, int fd, const void* data, std::size_t count);

// Closes a descriptor: 0 or -1.
int sdrgbclose(KernelHandle* kh, int fd);

// Creates a new, empty temporary file, atomically and readable and writable
// by its owner only (0600), in `directory` (null: $TMPDIR, else /tmp), its
// file part beginning with `prefix` ("drbin" filter input, "drbou" filter
// output, "drbx" load-server translator).  Its name (release with
// sdrgbfree or sdrgbdelete), or null when none can be made.  Callers open
// the existing file; they must not expect to create it.  Until sdrgbunlink,
// sdrgbdelete or sdrgbreplace takes it away, a run ended by SIGINT, SIGTERM
// or SIGHUP removes it (as it kills the programs sdrgbrun started).
char* sdrgbtempnam(KernelHandle* kh, const char* directory, const char* prefix);

// Releases a name made by sdrgbtempnam.  0.
int sdrgbfree(KernelHandle* kh, char* name);

// Deletes the file; a failure is ignored.  0.
int sdrgbunlink(KernelHandle* kh, const char* path);

// Deletes the file and releases its name (made by sdrgbtempnam).  0.
int sdrgbdelete(KernelHandle* kh, char* name);

// Puts the finished file `from` (made by sdrgbtempnam in the folder of
// `to`) in the place of `to` in one step, with the permissions a new file
// gets (0666 less the umask): a reader of `to` sees the old file or the
// new one, never a part.  0; -1 when it cannot be renamed (`from` stays).
int sdrgbreplace(KernelHandle* kh, const char* from, const char* to);

// Seconds of each limit of a program run here: ZYN_CONVERT_SECONDS when it
// holds a positive number, else 60.
int sdrgbseconds();

// Bytes of a program's standard error that a run keeps.
inline constexpr std::size_t kSdrgbErrorKeep = 4096;

// How a run ended besides its status (SdrgbReport::stopped).
inline constexpr int kSdrgbEnded = 0;      // the program ended by itself
inline constexpr int kSdrgbStopCpu = 1;    // stopped at the CPU-time limit
inline constexpr int kSdrgbStopClock = 2;  // stopped at the wall-clock limit

// What sdrgbrun tells of a run besides its status.
struct SdrgbReport {
  int seconds;                  // the limit the program ran under (each of CPU and wall clock)
  int stopped;                  // kSdrgbEnded, kSdrgbStopCpu or kSdrgbStopClock
  std::size_t error_len;        // bytes of `error` kept
  char error[kSdrgbErrorKeep];  // the first bytes the program wrote on its standard error
};

// Runs program args[0] with the argument vector args (args[0] included;
// no shell, no search of PATH) in a process group of its own, standard
// input from /dev/null, standard output inherited or into the existing
// file `stdout_path` when one is given (emptied first), under a CPU-time
// limit and a wall-clock limit of sdrgbseconds() each: at either the
// program and what it started in its group are killed.  Standard error is
// inherited without `report`; with it, it is read through a pipe while
// the program runs, the first kSdrgbErrorKeep bytes kept in *report (OUT)
// and the rest dropped, and *report tells which limit, if any, ended the
// program.  Waits for it: its exit status; 128 + the signal when a signal
// ended it (a kill at a limit among them); -1 when it could not run (no or
// empty program, a null argument, the program missing or not executable,
// the process not started).
int sdrgbrun(KernelHandle* kh, std::span<const char* const> args, const char* stdout_path = nullptr,
             SdrgbReport* report = nullptr);
int sdrgbrun(KernelHandle* kh, std::initializer_list<const char*> args, const char* stdout_path = nullptr,
             SdrgbReport* report = nullptr);

// Message numbers of sdrgbsaid (kind 2).
inline constexpr int kSdrgbErrStopped = 11130;  // (the program's name, the seconds) stopped at a limit
inline constexpr int kSdrgbErrSaid = 11131;     // (the program's name, one line) what it wrote on standard error

// Lines of a program's standard error that sdrgbsaid pushes at most, and
// the bytes it keeps of each.
inline constexpr int kSdrgbSaidLines = 10;
inline constexpr std::size_t kSdrgbSaidBytes = 200;

// Pushes what the failed run of `program` (a path or a name: its file name
// is shown) left in `report`: each of the first kSdrgbSaidLines lines of
// its standard error that hold more than blanks as 11131, cut to
// kSdrgbSaidBytes bytes, every control character shown as a blank and
// every byte outside ASCII as '?' (the program's own character set is not
// known, and the text goes to a terminal); then 11130 when a limit stopped
// it.  Answers the number of entries pushed.
int sdrgbsaid(KernelHandle* kh, const char* program, const SdrgbReport* report);

// 0 when `path` is a regular file its user may execute, else -1.
int sdrgbisexe(KernelHandle* kh, const char* path);

// Lists `directory` into the chain that begins at `first` (provided by the
// caller; further entries are allocated zero-filled from `heap`), one entry
// per name, sorted bytewise by name, "." and ".." included.  0; 1 when the
// directory is not a directory, leaves no room for names, or yields no name
// that fits; 2 when an entry cannot be allocated (the chain then holds the
// entries made so far, ended properly).  Nothing is pushed.
int sdrgblist(KernelHandle* kh, plat::Heap* heap, const char* directory, SdrgbEntry* first);

// 1 for a directory, 0 for another existing file, 255 when nothing is
// there.
int sdrgbisdir(const char* path);

// 0 with *size (OUT) the file's size in bytes and *mtime (OUT) its
// modification time in seconds since 1970-01-01 UTC; 1 with both set to -1
// when the file cannot be examined.
int sdrgbstat(const char* path, std::int64_t* size, std::int64_t* mtime);

// A file one process has taken for itself: an open descriptor holding an
// exclusive lock (flock) on it, and the file's size and modification time
// (nanoseconds) when it was taken.  `fd` is -1 while nothing is held.
struct SdrgbClaim {
  int fd;
  std::int64_t size;
  std::int64_t mtime_ns;
};

// Takes the file `path` for this process: opens it, locks it without
// waiting and checks that the name still names the file it locked.  0
// taken; 1 not taken because another holder has the lock, or the name is
// gone or names another file by then; 2 not taken because it is no
// regular file (a FIFO would hold a reader until someone writes it) or
// the name is a symbolic link (never followed: a link would take a file
// from outside the folder); -1 not taken because it cannot be opened for
// another reason.
// Nothing is held unless the answer is 0.  The lock is advisory: it keeps
// out only those who take it too (another load, or a program that holds
// it while it writes the file).
int sdrgbclaim(KernelHandle* kh, const char* path, SdrgbClaim* claim);

// 1 when the taken file's size or modification time is no longer what it
// was when it was taken (it has been written since), else 0.
int sdrgbchanged(KernelHandle* kh, const SdrgbClaim* claim);

// Gives a taken file up (a claim holding nothing is accepted).
void sdrgbrelease(KernelHandle* kh, SdrgbClaim* claim);

// 0 when this process may remove the file `path` from its folder: it may
// write and search the folder and, in a folder with the sticky bit, owns
// the file or the folder.  Else the errno of the refusal (EACCES, EROFS,
// EPERM ...).  A prediction: what the folder's flags or the file system
// refuse at the removal itself is told by sdrgbremove.
int sdrgbremovable(KernelHandle* kh, const char* path);

// 0 when the open descriptor `fd` is the file `claim` holds, else 1.
int sdrgbsame(KernelHandle* kh, int fd, const SdrgbClaim* claim);

// Removes the file taken by `claim` from the folder, under its name
// `path`, and nothing else.  0 removed; 1 nothing removed because the
// name no longer names the taken file (it was replaced or removed since,
// or `claim` holds nothing); -1 nothing removed because the removal
// failed, with *error (OUT) its errno.  The name is first moved aside to a
// new name in the same folder and checked there, so a file moved in over
// the name at any moment is never removed in its place; the rare file
// found aside that is not the taken one is moved back, and when yet
// another file took the name meanwhile it stays aside (*aside, OUT, its
// name, released with sdrgbfree; null otherwise) and the answer is 1.
int sdrgbremove(KernelHandle* kh, const char* path, const SdrgbClaim* claim, int* error, char** aside);
