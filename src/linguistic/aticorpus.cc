// A reader of tagged text corpora (see ati.h): the layout from the first
// line, the next document, and its paragraphs one by one.  Nothing in the
// system calls it; it stays beside the session for the analysis' own
// tools.
//
// The paragraph is stored in the caller's buffer of kAtiCorpusBuffer
// bytes: a paragraph that would not fit ends there, and what follows is
// the next paragraph.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "linguistic/ati.h"

namespace {

constexpr const char* kTag = "<DOCTYPE=LUTAG";
constexpr std::size_t kLine = 1024;  // bytes of a line read whole

// Reads the rest of a line (at most kLine - 1 bytes) into line; false at
// the end of the file or on a read error.
bool read_line(std::FILE* f, char* line) { return std::fgets(line, static_cast<int>(kLine), f) != nullptr; }

int layout_of(char* line) {
  const std::size_t tag = std::strlen(kTag);
  std::size_t n = std::strlen(line);
  while (n > tag && !std::isdigit(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
  if (n <= tag + 1) return 0;
  const char* eq = std::strchr(line + tag + 1, '=');
  return eq == nullptr ? 0 : std::atoi(eq + 1);
}

}  // namespace

int atiCorpusRead(void*, std::FILE* file, int* layout, char** buffer, void*, long* start, int mode) {
  char line[kLine];
  switch (mode) {
    case 0:
      std::rewind(file);
      if (read_line(file, line) && std::strncmp(line, kTag, std::strlen(kTag)) == 0) {
        *layout = layout_of(line);
        return 1;
      }
      *layout = 0;
      std::rewind(file);
      return 0;
    case 1:
      while (read_line(file, line))
        if (std::strncmp(line, "<DOC>", 5) == 0) return 1;
      return 0;
    case 2:
      switch (atiCorpusPara(file, buffer, start, *layout)) {
        case 0: return 1;
        case 3: return 2;
        case 2:
          if (std::fseek(file, 0, SEEK_END) != 0) return 0;
          std::fgetc(file);
          return 2;
        default: return 0;
      }
    default: return 0;
  }
}

int atiCorpusPara(std::FILE* file, char** buffer, long* start, int layout) {
  char* out = *buffer;
  std::size_t n = 0;
  bool text = false;      // a character of the paragraph was met
  bool line_end = false;  // right after a line end
  int blanks = 0;         // blanks since that line end
  auto finish = [&](int code) {
    out[n] = '\0';
    return code;
  };
  for (;;) {
    if (n + 1 >= kAtiCorpusBuffer) return finish(0);
    const int c = std::fgetc(file);
    if (c == EOF) return finish(2);
    if (!text && (c == '\n' || c == ' ' || c == '\t' || c == '\r')) continue;
    if (c == '\n') {
      if (line_end) {
        if (layout == 0) return finish(0);
        continue;
      }
      if (layout == 2) return finish(0);
      out[n++] = '\n';
      line_end = true;
      blanks = 0;
      continue;
    }
    if (layout == 3 && line_end && c == ' ' && ++blanks == 3) return finish(0);
    if (!text) {  // the position of this character: one back from where the reader is
      const long at = std::ftell(file);
      if (at < 0) return finish(6);
      *start = at - 1;
      text = true;
    }
    if (c == '<' && (line_end || n == 0)) {
      char line[kLine];
      line[0] = '<';
      if (std::fgets(line + 1, static_cast<int>(kLine - 1), file) == nullptr) return finish(1);
      if (std::strncmp(line, "</TEXT>", 7) == 0) return finish(3);
      std::size_t len = std::strcspn(line, "\n");
      if (len > kAtiCorpusBuffer - 2 - n) len = kAtiCorpusBuffer - 2 - n;
      std::memcpy(out + n, line, len);
      n += len;
      out[n++] = '\n';
      line_end = true;
      blanks = 0;
      continue;
    }
    out[n++] = static_cast<char>(c);
    if (!(layout == 3 && line_end && c == ' ')) line_end = false;
  }
}
