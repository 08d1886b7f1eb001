// File service: directory and file-name objects, file objects over C
// streams, line reads for text files, and the standard streams.
//
// Files are opened with open(2) and O_CLOEXEC and then wrapped in a C
// stream, so that the descriptor is never inherited by a program the system
// runs.  Text reads are done a character at a time from the stream's
// buffer, which makes "one line per call" and the "\r\n" rule simple.
#include "platform/core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace plat {

struct Directory {
  std::string path;  // the directory as given (without the length's excess)
};

struct FileName {
  std::string path;  // complete path of the file
};

struct File {
  std::FILE* fp;     // the stream, null until a name is attached
  int mode;          // mode bits given at open
  int p1;            // parameter P1 as given
  int flags;         // flags (kFileFlagText: line reads)
  int p3;            // parameter P3 as given
  int p4;            // flag P4 as given
  char tag[3];       // two-letter tag of the owner
  bool standard;     // a standard stream: never closed
  std::string path;  // path attached, empty before
};

FileService::FileService()
    : stdin_(new File{stdin, kFileModeRead, 0, kFileFlagText, 0, 0, {'S', 'I', 0}, true, "<stdin>"}),
      stdout_(new File{stdout, kFileModeWrite, 0, kFileFlagText, 0, 0, {'S', 'O', 0}, true, "<stdout>"}),
      stderr_(new File{stderr, kFileModeWrite, 0, kFileFlagText, 0, 0, {'S', 'E', 0}, true, "<stderr>"}) {}

FileService::~FileService() {
  delete stdin_;
  delete stdout_;
  delete stderr_;
}

Directory* FileService::directory(const char* dir, std::size_t len) {
  if (dir == nullptr || len == 0 || len > kMaxPath) return nullptr;
  std::string path(dir, strnlen(dir, len));
  if (path.empty()) return nullptr;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  return new (std::nothrow) Directory{std::move(path)};
}

void FileService::release(Directory* dir) { delete dir; }

FileName* FileService::file_name(const Directory* dir, const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  std::size_t n = strnlen(name, kMaxPath + 1);
  if (n > kMaxPath) return nullptr;
  std::string path;
  if (dir != nullptr) {
    path = dir->path;
    if (path.back() != '/') path += '/';
  }
  if (path.size() + n > kMaxPath) return nullptr;
  path.append(name, n);
  return new (std::nothrow) FileName{std::move(path)};
}

void FileService::release(FileName* name) { delete name; }

const char* FileService::path(const FileName* name) { return name ? name->path.c_str() : ""; }

File* FileService::open(int mode, int p1, int flags, int p3, int p4, const char* tag) {
  if ((mode & (kFileModeRead | kFileModeWrite | kFileModeCreate)) == 0) return nullptr;
  File* f = new (std::nothrow) File{nullptr, mode, p1, flags, p3, p4, {0, 0, 0}, false, {}};
  if (f && tag) std::strncpy(f->tag, tag, 2);
  return f;
}

int FileService::attach(File* file, const FileName* name) {
  if (file == nullptr || name == nullptr || file->fp != nullptr || file->standard) return -1;
  bool reads = file->mode & kFileModeRead;
  bool writes = file->mode & (kFileModeWrite | kFileModeCreate);
  int oflags = O_CLOEXEC;
  const char* fmode;
  if (reads && writes) {
    oflags |= O_RDWR | O_CREAT;
    fmode = "r+";
  } else if (writes) {
    oflags |= O_WRONLY | O_CREAT;
    fmode = "w";  // fdopen never truncates; O_TRUNC below does when asked
  } else {
    oflags |= O_RDONLY;
    fmode = "r";
  }
  if (file->mode & kFileModeCreate) oflags |= O_TRUNC;
  int fd = ::open(name->path.c_str(), oflags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  std::FILE* fp = ::fdopen(fd, fmode);
  if (fp == nullptr) {
    ::close(fd);
    return -1;
  }
  file->fp = fp;
  file->path = name->path;
  return 0;
}

long FileService::close(File* file) {
  if (file == nullptr) return kFileFailed;
  if (file->standard) return std::fflush(file->fp) == 0 ? 0 : kFileFailed;
  long rc = 0;
  if (file->fp && std::fclose(file->fp) != 0) rc = kFileFailed;
  delete file;
  return rc;
}

long FileService::read(File* file, char* buf, std::size_t size) {
  if (file == nullptr || file->fp == nullptr || buf == nullptr || size == 0) return kFileError;
  std::size_t n = 0;
  if (file->flags & kFileFlagText) {
    while (n < size) {
      int c = std::getc(file->fp);
      if (c == EOF) break;
      if (c == '\r') {
        int d = std::getc(file->fp);
        if (d == '\n')
          c = '\n';
        else if (d != EOF)
          std::ungetc(d, file->fp);
      }
      buf[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    n = std::fread(buf, 1, size, file->fp);
  }
  if (n == 0) return std::ferror(file->fp) ? kFileError : kFileEnd;
  if (n < size) buf[n] = '\0';
  return static_cast<long>(n);
}

long FileService::write(File* file, const char* buf, std::size_t n) {
  if (file == nullptr || file->fp == nullptr || (buf == nullptr && n > 0)) return kFileEnd;
  if (n == 0) return 0;
  std::size_t w = std::fwrite(buf, 1, n, file->fp);
  return w == n ? static_cast<long>(n) : kFileEnd;
}

int FileService::flush(File* file) {
  if (file == nullptr || file->fp == nullptr) return -1;
  return std::fflush(file->fp) == 0 ? 0 : -1;
}

File* FileService::std_in() { return stdin_; }

File* FileService::std_out() { return stdout_; }

File* FileService::std_err() { return stderr_; }

std::FILE* FileService::stream(File* file) { return file ? file->fp : nullptr; }

FileService& file_service() {
  static FileService service;
  return service;
}

bool stdout_written(const char* program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && std::ferror(stdout) == 0) return true;
  // A write that failed earlier set the stream's error flag; its reason is
  // known only when the last flush failed too.
  if (!flushed && reason != 0)
    std::fprintf(stderr, "%s: could not write standard output: %s\n", program, std::strerror(reason));
  else
    std::fprintf(stderr, "%s: could not write standard output\n", program);
  return false;
}

bool log_closed(const char* program, File* file, const char* name) {
  std::FILE* fp = FileService::stream(file);
  errno = 0;
  const bool flushed = fp != nullptr && std::fflush(fp) == 0;
  int reason = errno;
  // A write that failed earlier set the stream's error flag, which the
  // close does not report once the buffer is empty.
  const bool clean = flushed && std::ferror(fp) == 0;
  errno = 0;
  const bool closed = file_service().close(file) == 0;
  if (reason == 0) reason = errno;
  if (clean && closed) return true;
  if (reason != 0)
    std::fprintf(stderr, "%s: could not write the log file %s: %s\n", program, name, std::strerror(reason));
  else
    std::fprintf(stderr, "%s: could not write the log file %s\n", program, name);
  return false;
}

}  // namespace plat
