// Command-line option parser: drucmdinit, drucmdparse, drucmdmatch.
//
// drucmdparse is a small state machine over the arguments (expect an
// option, expect one value, expect a list of values, done).  After the last
// argument it prompts for the required options still missing, in table
// order.  Answers at a prompt are read whole: only a trailing newline is
// taken off, and an answer that does not fit the 128-byte line is read to
// its end and refused, so that its rest can never become the answer to the
// next prompt.  When standard input is a terminal the answer is not echoed,
// because the -user answer of the loader holds a password.
#include "kernel/drucmd.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/env.h"
#include "platform/core/file.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\drucmd";

// States of drucmdparse.
enum ParseState { kExpectOption = 1, kExpectValue = 2, kExpectValues = 3, kDone = 4 };

// Turns terminal echo off for its lifetime when standard input is a
// terminal; otherwise does nothing.
class EchoOff {
 public:
  EchoOff() {
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // True when echo was turned off (the caller ends the prompt's line).
  bool active() const { return active_; }

 private:
  termios saved_{};      // terminal settings to restore
  bool active_ = false;  // echo was turned off
};

// Reads one answer line from standard input into buf (kDrucmdMaxAnswer + 1
// bytes) without its trailing newline.  0 with a non-empty answer; 1 when
// the read failed, the input ended, the answer is empty, or the line did not
// fit (its rest is then read and dropped).
int read_answer(KernelHandle* kh, char* buf) {
  plat::FileService& files = plat::file_service();
  plat::File* in = files.std_in();
  std::size_t count = 0;
  int rc;
  {
    EchoOff echo;
    rc = dracnfread(kh, in, buf, kDrucmdMaxAnswer, &count);
    if (rc == 0 && count == kDrucmdMaxAnswer && buf[count - 1] != '\n') {
      // Too long: drain the rest of the line so that it cannot answer the
      // next prompt, then refuse the answer.
      char rest[kDrucmdMaxAnswer + 1];
      std::size_t got = 0;
      while (dracnfread(kh, in, rest, kDrucmdMaxAnswer, &got) == 0 && got > 0 && rest[got - 1] != '\n') {
      }
      rc = 1;
    }
    if (echo.active()) dracnprintraw(kh, files.std_out(), 1, "\n");
  }
  if (rc != 0 || count == 0) return 1;
  buf[count] = '\0';
  if (buf[count - 1] == '\n') buf[--count] = '\0';
  return count == 0 ? 1 : 0;
}

}  // namespace

int drucmdinit(KernelHandle* kh, DrucmdState* state, const DrucmdTable* table, DrucmdValue value, void* user) {
  std::memset(state, 0, sizeof *state);
  state->kh = kh;
  state->table = table;
  state->value = value;
  state->user = user;
  if (table->count > kDrucmdMaxRows) {
    return druepushint(kh, 0, kDrgInternal, 0, kSrc, __LINE__);
  }
  return 0;
}

int drucmdmatch(const DrucmdTable* table, const char* arg, std::int16_t* row, std::uint8_t* values) {
  const std::size_t len = std::strlen(arg);
  for (int i = 0; i < table->count; ++i) {
    const DrucmdOption& opt = table->rows[i];
    const std::size_t minimum = static_cast<std::size_t>(opt.min_match) + 1;
    // An argument longer than the name meets the name's terminator and
    // never matches.
    if (plat::platncmp(arg, opt.name, len > minimum ? len : minimum) == 0) {
      *row = static_cast<std::int16_t>(i);
      *values = opt.values;
      return 0;
    }
  }
  return 1;
}

int drucmdparse(DrucmdState* state, int argc, const char* const* argv) {
  KernelHandle* kh = state->kh;
  const DrucmdTable* table = state->table;
  // Hands one value (or null) to the value routine and marks the row given.
  auto take = [&](std::int16_t row, const char* value) {
    if (state->value(kh, state->user, static_cast<std::uint8_t>(row), value) != 0) return 1;
    state->given[row] = 1;
    return 0;
  };

  int next = 1;  // the argument the next step takes
  int parse = kExpectOption;
  std::int16_t row = -1;
  std::uint8_t values = 0;
  int listed = 0;  // values collected for a list option
  while (parse != kDone) {
    // Each step takes the next argument; past the last one it is an end
    // step and nothing is taken.
    const char* arg = next < argc ? argv[next] : nullptr;
    if (arg != nullptr) ++next;
    switch (parse) {
      case kExpectOption:
        if (arg == nullptr) {
          parse = kDone;
        } else if (drucmdmatch(table, arg, &row, &values) != 0) {
          return druepush(kh, 0, kDrgNoSuchOption, 2, {plat::arg_text(arg)});
        } else if (values == 0) {
          if (take(row, nullptr) != 0) return 1;
        } else if (values == 1) {
          parse = kExpectValue;
        } else {
          listed = 0;
          parse = kExpectValues;
        }
        break;
      case kExpectValue:
        if (arg == nullptr || arg[0] == '-') {
          return druepush(kh, 0, kDrgNoValue, 2, {plat::arg_text(table->rows[row].name)});
        }
        if (take(row, arg) != 0) return 1;
        parse = kExpectOption;
        break;
      default:  // kExpectValues
        if (arg == nullptr || arg[0] == '-') {
          if (listed == 0) {
            return druepush(kh, 0, kDrgNoValue, 2, {plat::arg_text(table->rows[row].name)});
          }
          if (arg != nullptr) --next;  // read it again as the next option
          parse = kExpectOption;
          break;
        }
        if (take(row, arg) != 0) return 1;
        ++listed;
        break;
    }
  }

  // Prompt for the required options still missing, in table order.
  plat::File* out = plat::file_service().std_out();
  for (int i = 0; i < table->count; ++i) {
    const DrucmdOption& opt = table->rows[i];
    if (!opt.required || state->given[i]) continue;
    const char* shown = opt.name[0] == '-' ? opt.name + 1 : opt.name;
    dracnprintraw(kh, out, 1, "Enter %s: ", {plat::arg_text(shown)});
    char answer[kDrucmdMaxAnswer + 1];
    if (read_answer(kh, answer) != 0) {
      return druepush(kh, 0, kDrgNoAnswer, 3, {plat::arg_text(opt.name)});
    }
    if (take(static_cast<std::int16_t>(i), answer) != 0) return 1;
  }
  return 0;
}
