// The error-stack readers of the test support library.
#include "support/kernel_errors.h"

#include "kernel/drue.h"

namespace support {

// Asks druenum for each position from 1 to druecount in turn, so the pairs come out in the stack's
// own order; number and kind start at 0, so an entry druenum leaves unfilled reads as {0, 0}.
std::vector<std::pair<int, int>> error_stack(KernelHandle* kh) {
  std::vector<std::pair<int, int>> out;
  for (int i = 1; i <= druecount(kh); ++i) {
    int number = 0;
    int kind = 0;
    druenum(kh, i, &number, &kind);
    out.emplace_back(number, kind);
  }
  return out;
}

std::vector<int> error_numbers(KernelHandle* kh) {
  std::vector<int> out;
  for (const auto& [number, kind] : error_stack(kh)) out.push_back(number);
  return out;
}

std::string error_numbers_text(KernelHandle* kh) {
  std::string out;
  // A blank goes before every number but the first, so entries 12 and 7 give "12 7".
  for (int number : error_numbers(kh)) out += (out.empty() ? "" : " ") + std::to_string(number);
  return out;
}

std::string error_text(KernelHandle* kh, int i) {
  char buf[1024] = {};
  // The buffer starts zeroed, so a text that fills fewer than 1024 bytes still ends in a
  // terminator.
  if (druetext(kh, i, buf, sizeof buf) != 0) return "(unreadable)";
  return buf;
}

std::string error_stack_text(KernelHandle* kh) {
  std::string out;
  // Every text, the last included, ends in "\n", so an empty stack gives "".
  for (int i = 1; i <= druecount(kh); ++i) out += error_text(kh, i) + "\n";
  return out;
}

}  // namespace support
