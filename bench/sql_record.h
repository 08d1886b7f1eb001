// The record of a process's SQLite calls, written by the preload library
// bench/sql_capture.cc and read by bench_sql_replay (bench/sql_replay.cc,
// bench/sql_sketch.cc).  One record a call, in the order the calls
// returned; a record is its tag (one byte), then its fields:
//
//   'T' thread             the records after it are made by this thread
//                          (threads numbered 0, 1, ... in the order of
//                          their first record; the first has no T)
//   'O' db path            a connection opened         'Q' db   closed
//   'P' db st sql          a statement prepared        'F' st   finalized
//   'B' st i kind value    parameter i bound (kind: SQLite's type code;
//                          value: 8 bytes for an integer or a real, a
//                          text or blob as bytes, nothing for NULL)
//   'S' st rc              a step and what it answered 'R' st   reset
//   'E' db sql             sqlite3_exec
//   'K' db mode            a checkpoint (one a WAL hook ran inside a call
//                          comes after that call's record)
//
// db and st are 8 bytes (the process's pointers: an id until the close or
// finalize), i, rc and mode 4, kind 1; bytes are an 8-byte length and the
// bytes.  All little-endian.  Calls SQLite makes of its own API inside
// another call are not written.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace sqlrec {

// One record as read: the fields its tag has.
struct Record {
  char tag = 0;
  std::uint64_t db = 0;   // O Q P E K
  std::uint64_t st = 0;   // P F B S R
  std::uint64_t num = 0;  // T: the thread; B: the integer or real's bytes
  int i = 0;              // B: the parameter; S: the answer; K: the mode
  int kind = 0;           // B
  std::string_view text;  // O: the path; P E: the SQL; B: a text or blob
};

// Reads the records of a capture held in memory, in order.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
  bool done() const { return p_ >= end_; }

  // The next record into r; false (r.tag the bad byte) on a damaged one.
  bool next(Record& r) {
    r.tag = static_cast<char>(*p_++);
    switch (r.tag) {
      case 'T': r.num = u64(); return true;
      case 'O':
      case 'E':
        r.db = u64();
        r.text = bytes();
        return true;
      case 'Q': r.db = u64(); return true;
      case 'P':
        r.db = u64();
        r.st = u64();
        r.text = bytes();
        return true;
      case 'F':
      case 'R': r.st = u64(); return true;
      case 'B':
        r.st = u64();
        r.i = static_cast<int>(u32());
        r.kind = *p_++;
        r.num = 0;
        r.text = {};
        if (r.kind == SQLITE_INTEGER || r.kind == SQLITE_FLOAT) r.num = u64();
        if (r.kind == SQLITE_TEXT || r.kind == SQLITE_BLOB) r.text = bytes();
        return true;
      case 'S':
        r.st = u64();
        r.i = static_cast<int>(u32());
        return true;
      case 'K':
        r.db = u64();
        r.i = static_cast<int>(u32());
        return true;
      default: return false;
    }
  }

 private:
  std::uint64_t u64() {
    std::uint64_t v = 0;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  std::string_view bytes() {
    const std::uint64_t n = u64();
    std::string_view v(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return v;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// A B record's integer or real.
inline sqlite3_int64 as_int(const Record& r) {
  sqlite3_int64 v = 0;
  std::memcpy(&v, &r.num, 8);
  return v;
}
inline double as_real(const Record& r) {
  double v = 0;
  std::memcpy(&v, &r.num, 8);
  return v;
}

// Whether sql begins with the keyword `with` (upper case), past white space.
inline bool starts(std::string_view sql, std::string_view with) {
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t')) ++i;
  if (sql.size() - i < with.size()) return false;
  for (std::size_t k = 0; k < with.size(); ++k) {
    char c = sql[i + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != with[k]) return false;
  }
  return true;
}

}  // namespace sqlrec
