// File service of the core services.
//
// The kernel opens, reads, writes and closes files and the console only
// through this service.  Opening takes three steps, as the kernel's file
// routines expect: a directory object (checked to be a usable directory),
// a file-name object (the path, checked against the length limit), then a
// file object made with a mode and flags, to which the name is attached;
// attaching opens the file.
//
// Modes (bit values): 1 read, 2 write, 4 create (truncate to empty); 6 is
// "create, then write".  Flags: 0x02 makes the file a text file, read one
// line per call with its newline kept; without it reads are raw.  A text
// read turns "\r\n" into "\n", so files made on Windows read like others.
// The other flag bits and the parameters P1, P3, P4 are accepted and kept,
// and change nothing.
//
// The service's standard output IS the C run-time's stdout (one buffer), so
// lines printed with printf and with the service never come out of order;
// likewise its standard error is the run-time's stderr.
// Every file is opened close-on-exec, so programs run by the system (user
// filters) never inherit it.
#pragma once

#include <cstddef>
#include <cstdio>

namespace plat {

// Mode bits of FileService::open.
inline constexpr int kFileModeRead = 0x01;    // open for reading
inline constexpr int kFileModeWrite = 0x02;   // open for writing (keeps the content)
inline constexpr int kFileModeCreate = 0x04;  // open for writing, made empty first

// Flag bit of FileService::open: text file, one line per read.
inline constexpr int kFileFlagText = 0x02;

// Longest path (directory, separator and name) a file-name object holds,
// without the NUL.
inline constexpr std::size_t kMaxPath = 4095;

// Answers of the file service's read, write and close.
inline constexpr long kFileEnd = -1;     // read: end of file; write: failure
inline constexpr long kFileFailed = -2;  // close: failure
inline constexpr long kFileError = -3;   // read: any other failure

struct Directory;  // a checked directory (opaque)
struct FileName;   // a complete path (opaque)
struct File;       // an open (or to-be-opened) file (opaque)

class FileService {
 public:
  FileService();
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // A directory object for the first `len` bytes of `dir`; null when the
  // text is empty or too long, or names no existing directory.
  Directory* directory(const char* dir, std::size_t len);
  void release(Directory* dir);

  // A file-name object: `name` inside `dir` (or as given when `dir` is
  // null); null when the name is empty or the path would exceed kMaxPath.
  FileName* file_name(const Directory* dir, const char* name);
  void release(FileName* name);

  // The path a file-name object holds.
  static const char* path(const FileName* name);

  // A file object with the given mode, parameters, flags and two-letter tag;
  // nothing is opened yet.  Null when memory is exhausted or the mode has
  // neither a read nor a write bit.
  File* open(int mode, int p1, int flags, int p3, int p4, const char* tag);

  // Attaches `name` to `file` and opens it: 0, or -1 when it cannot be
  // opened (the file object stays and must still be closed).
  int attach(File* file, const FileName* name);

  // Closes and frees a file object (standard streams are flushed, not
  // closed).  0; kFileFailed when the close (or the final flush) failed.
  long close(File* file);

  // Reads into buf, at most `size` bytes.  Text files give one line per
  // call with its newline (a last line without one comes whole; a line
  // longer than `size` comes in pieces).  When fewer than `size` bytes were
  // read a NUL follows them.  The count (> 0), kFileEnd at the end of the
  // file, kFileError on failure.
  long read(File* file, char* buf, std::size_t size);

  // Writes n bytes: n, or kFileEnd when not all could be written.
  long write(File* file, const char* buf, std::size_t n);

  // Flushes buffered output: 0, or -1 on failure.
  int flush(File* file);

  // The standard streams (never null; never freed by close).
  File* std_in();
  File* std_out();
  File* std_err();

  // The C stream under a file object (null before attach), for code that
  // must hand a FILE* on.
  static std::FILE* stream(File* file);

 private:
  File* stdin_;   // wraps the run-time's stdin
  File* stdout_;  // wraps the run-time's stdout
  File* stderr_;  // wraps the run-time's stderr
};

// The process-wide file service (the same one the services root hands out).
FileService& file_service();

// Flushes the run-time's standard output and tells whether everything
// written to it arrived: false when a write failed (a full disk, a pipe
// whose reader has gone while SIGPIPE is ignored), after "PROGRAM: could
// not write standard output: REASON" on standard error.  A program calls
// it last, so that results lost on the way never end in a success.
bool stdout_written(const char* program);

// Flushes and closes `file`, the log a program's messages go into in place
// of a standard stream, and tells whether everything written to it arrived:
// false when a write, the flush or the close failed (a full disk), after
// "PROGRAM: could not write the log file NAME: REASON" on standard error.
// The messages of a run (its errors among them) that never reached the log
// must not end in a success, as for standard output.
bool log_closed(const char* program, File* file, const char* name);

}  // namespace plat
