// Command-line option parser of the kernel.
//
// A small table-driven parser for the argument vector of a console program.
// The caller supplies an option table, a value routine and a pointer to its
// own record.  Each argument is matched against the table by prefix ("-u"
// selects "-user"), the option's values are collected and handed one by one
// to the value routine, and after the last argument the parser prompts on
// the console, in table order, for every required option that was not given.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// Error numbers of the parser.
inline constexpr int kDrgNoSuchOption = 10100;  // no option matches the argument (kind 2)
inline constexpr int kDrgNoValue = 10101;       // the option's value is missing (kind 2)
inline constexpr int kDrgNoAnswer = 10102;      // no usable answer at a prompt (kind 3)

// Value types of an option (for the value routine; the parser ignores them).
inline constexpr std::uint8_t kDrucmdNumber = 0;  // a decimal number
inline constexpr std::uint8_t kDrucmdText = 1;    // a text
inline constexpr std::uint8_t kDrucmdFlag = 2;    // a flag without value

// Most rows an option table may have.
inline constexpr int kDrucmdMaxRows = 64;

// Longest answer at a prompt, in bytes, with its newline.
inline constexpr int kDrucmdMaxAnswer = 128;

// One row of an option table.
struct DrucmdOption {
  char name[16];           // option name with its leading '-', NUL-terminated
  std::uint8_t min_match;  // minimum match length less one
  std::uint8_t type;       // kDrucmd* value type
  std::uint8_t required;   // 1: prompt for the option when it was not given
  std::uint8_t values;     // 0 no value, 1 one value, 2 a list of values
};

// The caller's usage routine (kept in the table; the parser never calls it).
using DrucmdUsage = void (*)(KernelHandle* kh);

// An option table: its header and its rows.
struct DrucmdTable {
  std::uint16_t count;       // number of rows (at most 64)
  DrucmdUsage usage;         // the program's usage routine
  const DrucmdOption* rows;  // the rows, `count` of them
};

// Value routine: (kernel handle, user data, row index, value text or null
// for an option without value) -> 0, or non-zero after it pushed an error.
using DrucmdValue = int (*)(KernelHandle* kh, void* user, std::uint8_t row, const char* value);

// Parser state.
struct DrucmdState {
  KernelHandle* kh;                    // kernel handle
  const DrucmdTable* table;            // the option table
  std::uint8_t given[kDrucmdMaxRows];  // 1 for each row whose option was given
  std::uint8_t spare[kDrucmdMaxRows];  // cleared at set-up, not used further
  void* user;                          // the caller's record, handed to the value routine
  DrucmdValue value;                   // the value routine
};

// drucmdinit: fills the state and clears the given flags of every row.
// 0; 1 with internal error 50600 pushed when the table has more than 64
// rows.
int drucmdinit(KernelHandle* kh, DrucmdState* state, const DrucmdTable* table, DrucmdValue value, void* user);

// drucmdparse: parses arguments 1..argc-1 (the program's name is skipped),
// then prompts on standard output for every required option still missing
// and reads its answer from standard input (without echo when that is a
// terminal).  0; 1 with the error pushed: 10100 an argument that names no
// option, 10101 an option whose value is missing (end of the arguments, or
// the next argument begins with '-'), 10102 (kind 3) a prompt that got no
// answer, an empty one, or one longer than 127 bytes; or the value
// routine's own error.
int drucmdparse(DrucmdState* state, int argc, const char* const* argv);

// drucmdmatch: the first row whose name equals the argument over n bytes,
// n the larger of the argument's length and the row's minimum match length.
// 0 with OUT *row and *values set; 1 when no row matches.
int drucmdmatch(const DrucmdTable* table, const char* arg, std::int16_t* row, std::uint8_t* values);
