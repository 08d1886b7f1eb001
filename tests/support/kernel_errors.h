// Readers of a kernel handle's error stack for tests: the entries' numbers
// and kinds, their texts, and the whole stack as one text for a failure
// message.  Entries count from 1, oldest first, as druenum and druetext
// count them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel_handle.h"

namespace support {

// Number and kind of every entry, oldest first.
std::vector<std::pair<int, int>> error_stack(KernelHandle* kh);

// The number of every entry, oldest first.
std::vector<int> error_numbers(KernelHandle* kh);

// The numbers of every entry, oldest first, joined by blanks ("" when the
// stack is empty).
std::string error_numbers_text(KernelHandle* kh);

// The text of entry i; "(unreadable)" when druetext refuses it.
std::string error_text(KernelHandle* kh, int i);

// Every entry's text, one a line, oldest first.
std::string error_stack_text(KernelHandle* kh);

}  // namespace support
