// Typed arguments: the values that message templates, printers and error
// pushes take.
//
// A typed argument is a pair (type code, value).  Most codes carry the
// address of the caller's variable rather than its value, so one argument
// list can be reused while the variables change.  The formatter reads the
// values through those addresses when it formats; the error service copies
// them when an entry is pushed, because the stack is printed long after the
// variables have gone.  Lists are passed as std::initializer_list or
// std::span, never through C varargs, so a wrong type is a compile error
// rather than a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace plat {

struct Number;  // database number (number.h)

// The type codes.  Values are fixed: they travel in argument lists written
// all over the system.
enum ArgCode : int {
  kArgEnd = 0,        // ends a list in the original calling convention (unused here)
  kArgInt = 1,        // 32-bit integer by value
  kArgU16Ptr = 4,     // address of an unsigned 16-bit integer
  kArgS32PtrId = 5,   // address of a signed 32-bit integer (ids)
  kArgS16Ptr = 7,     // address of a signed 16-bit integer
  kArgS32Ptr = 8,     // address of a signed 32-bit integer (line and row counters)
  kArgNumPtr = 12,    // address of a database number
  kArgU32Ptr13 = 13,  // address of an unsigned 32-bit counter
  kArgU32Ptr = 15,    // address of an unsigned 32-bit integer (line and column)
  kArgDblPtr = 20,    // address of a 64-bit floating-point number
  kArgAddr = 23,      // an address, shown as such
  kArgText = 25,      // NUL-terminated text
  kArgTextLen = 30,   // text and the address of its signed 32-bit length
  kArgNumPtr36 = 36,  // address of a database number (second code in use)
};

// One typed argument.  Which of the value fields is meaningful depends on
// `code`; the builders below fill them consistently.
struct Arg {
  int code;                 // type code (ArgCode)
  std::int32_t value;       // the integer for code 1
  const void* ptr;          // the address or text for every other code
  const std::int32_t* len;  // address of the text length for code 30
};

// A list of typed arguments as the formatter and the error service take it.
using ArgList = std::span<const Arg>;

// Builders, one per code.  A null address is allowed for every address
// code: it renders as "(null)".
constexpr Arg arg_int(std::int32_t v) { return Arg{kArgInt, v, nullptr, nullptr}; }
constexpr Arg arg_u16p(const std::uint16_t* p) { return Arg{kArgU16Ptr, 0, p, nullptr}; }
constexpr Arg arg_s16p(const std::int16_t* p) { return Arg{kArgS16Ptr, 0, p, nullptr}; }
constexpr Arg arg_s32p(const std::int32_t* p) { return Arg{kArgS32PtrId, 0, p, nullptr}; }
constexpr Arg arg_i32p(const std::int32_t* p) { return Arg{kArgS32Ptr, 0, p, nullptr}; }
constexpr Arg arg_u32p(const std::uint32_t* p) { return Arg{kArgU32Ptr, 0, p, nullptr}; }
constexpr Arg arg_u32p13(const std::uint32_t* p) { return Arg{kArgU32Ptr13, 0, p, nullptr}; }
constexpr Arg arg_dblp(const double* p) { return Arg{kArgDblPtr, 0, p, nullptr}; }
constexpr Arg arg_addr(const void* p) { return Arg{kArgAddr, 0, p, nullptr}; }
constexpr Arg arg_text(const char* s) { return Arg{kArgText, 0, s, nullptr}; }
constexpr Arg arg_textlen(const char* s, const std::int32_t* n) { return Arg{kArgTextLen, 0, s, n}; }
constexpr Arg arg_num(const Number* p) { return Arg{kArgNumPtr, 0, p, nullptr}; }
constexpr Arg arg_num36(const Number* p) { return Arg{kArgNumPtr36, 0, p, nullptr}; }

// Lets a std::initializer_list be passed where an ArgList is expected.
inline ArgList args_of(std::initializer_list<Arg> l) { return ArgList(l.begin(), l.size()); }

}  // namespace plat
