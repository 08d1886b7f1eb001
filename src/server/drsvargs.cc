// The server program's command line: the option table and its value
// routine, the split between options and the command words, the usage.
//
// The kernel's option parser takes options only, so the arguments are
// split first: an argument that begins with '-' is an option (with the
// value after it when the option takes one); every other argument, and a
// lone "-", is a command word or an operand, in order.  A missing -user is prompted for on
// the console without echo.  The -user value is a secret: it is copied into
// the run record only, never into a message, and wiped after the logon.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drucmd.h"
#include "kernel/drue.h"
#include "platform/nls/lang.h"
#include "server/drsv.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drsv\\drsvargs";

// The option table: name, minimum match length less one, value type,
// required, value count.  Row index = DrsvOption.
const DrucmdOption kRows[static_cast<int>(DrsvOption::kCount)] = {
    {"-user", 1, kDrucmdText, 1, 1},    {"-log", 1, kDrucmdText, 0, 1}, {"-verbose", 1, kDrucmdFlag, 0, 0},
    {"-trace", 1, kDrucmdFlag, 0, 0},   {"-poll", 1, kDrucmdNumber, 0, 1}, {"-max", 1, kDrucmdNumber, 0, 1},
    {"-first", 1, kDrucmdText, 0, 1},   {"-count", 1, kDrucmdFlag, 0, 0}, {"-cache", 2, kDrucmdNumber, 0, 1},
};
const DrucmdTable kTable = {static_cast<std::uint16_t>(DrsvOption::kCount), drsvusage, kRows};

// The command words.
struct CommandWord {
  const char* word;      // as typed
  DrsvCommand command;   // what it selects
};
constexpr CommandWord kCommands[] = {
    {"serve", DrsvCommand::kServe},       {"index", DrsvCommand::kIndex}, {"sync", DrsvCommand::kSync},
    {"optimize", DrsvCommand::kOptimize}, {"drop", DrsvCommand::kDrop},   {"query", DrsvCommand::kQuery},
    {"test", DrsvCommand::kTest},
};

// Pushes the shared "value of option refused" error.  Answers 1.
int refuse(KernelHandle* kh, const char* option, const char* why) {
  return druepush(kh, 0, static_cast<int>(DrsvError::kOptionValue), plat::kKindError,
                  {plat::arg_text(option), plat::arg_text(why)});
}

// Copies an option value into its field; a value that does not fit is
// refused rather than cut.
int copyvalue(KernelHandle* kh, const char* option, char* dest, std::size_t size, const char* value) {
  if (std::strlen(value) >= size) {
    char why[64];
    std::snprintf(why, sizeof why, "longer than %zu bytes", size - 1);
    return refuse(kh, option, why);
  }
  langcopy(kh->lang, dest, size, value);
  return 0;
}

// A numeric option value: [begin, end) wholly decimal digits, its value
// from 1 to 2147483647 (the option's field).  Signs, blanks, exponents,
// fractions and anything after the digits make it no value, as does a
// value past the field, rather than being cut or wrapped.  True with
// *out; false.
bool wholevalue(const char* begin, const char* end, std::int32_t* out) {
  constexpr std::int64_t kMost = 2147483647;
  if (begin == end) return false;
  std::int64_t v = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > kMost) return false;  // checked at every digit: no overflow
  }
  if (v < 1) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// -first "A,B": ranks A to B, 1 <= A <= B.
int firstranks(KernelHandle* kh, DrsvRun* run, const char* text) {
  const char* comma = std::strchr(text, ',');
  std::int32_t a = 0, b = 0;
  if (comma == nullptr || !wholevalue(text, comma, &a) || !wholevalue(comma + 1, comma + std::strlen(comma), &b) ||
      b < a)
    return refuse(kh, "-first", "not two ranks A,B with 1 <= A <= B <= 2147483647");
  run->first_a = a;
  run->first_b = b;
  return 0;
}

// The option parser's value routine.
int takevalue(KernelHandle* kh, void* data, std::uint8_t code, const char* value) {
  DrsvRun* run = static_cast<DrsvRun*>(data);
  const char* text = value != nullptr ? value : "";
  switch (static_cast<DrsvOption>(code)) {
    case DrsvOption::kUser: {
      if (copyvalue(kh, "-user", run->user, sizeof run->user, text) != 0) return 1;
      // The user name alone (before '/' or '@'), for checking who may stop
      // the server; the password never leaves run->user.
      std::size_t n = std::strcspn(run->user, "/@");
      for (std::size_t i = 0; i < n && i + 1 < sizeof run->login; ++i)
        run->login[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(run->user[i])));
      return 0;
    }
    case DrsvOption::kLog:
      return copyvalue(kh, "-log", run->log, sizeof run->log, text);
    case DrsvOption::kVerbose:
      run->verbose = 1;
      return 0;
    case DrsvOption::kTrace:
      run->trace = 1;
      return 0;
    case DrsvOption::kPoll: {
      std::int32_t ms = 0;
      if (!wholevalue(text, text + std::strlen(text), &ms))
        return druepush(kh, 0, static_cast<int>(DrsvError::kBadPoll), plat::kKindError, {plat::arg_text(text)});
      run->poll = ms;
      return 0;
    }
    case DrsvOption::kMax: {
      std::int32_t n = 0;
      if (!wholevalue(text, text + std::strlen(text), &n))
        return refuse(kh, "-max", "not a whole number from 1 to 2147483647");
      run->maxdoc = n;
      return 0;
    }
    case DrsvOption::kFirst:
      return firstranks(kh, run, text);
    case DrsvOption::kHits:
      run->count = 1;
      return 0;
    case DrsvOption::kCache: {
      std::int32_t mib = 0;
      if (!wholevalue(text, text + std::strlen(text), &mib) || mib > kDrsvCacheMost)
        return refuse(kh, "-cache", "not a whole number of MiB from 1 to 1048576");
      run->cache = mib;
      return 0;
    }
    case DrsvOption::kCount:
      break;
  }
  return druepushint(kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__, {plat::arg_int(code)});
}

}  // namespace

int drsvargs(KernelHandle* kh, DrsvRun* run, int argc, char** argv) {
  // Options (with their values) for the parser; the rest in order.
  std::vector<const char*> options{argc > 0 ? argv[0] : "drserver"};
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" is an operand: standard input (`query P -`).
    if (arg[0] != '-' || arg[1] == '\0') {
      words.push_back(arg);
      continue;
    }
    options.push_back(arg);
    std::int16_t row = -1;
    std::uint8_t values = 0;
    if (drucmdmatch(&kTable, arg, &row, &values) == 0 && values == 1 && i + 1 < argc && argv[i + 1][0] != '-')
      options.push_back(argv[++i]);
  }
  DrucmdState parser{};
  if (drucmdinit(kh, &parser, &kTable, takevalue, run) != 0) return 1;
  if (drucmdparse(&parser, static_cast<int>(options.size()), options.data()) != 0) return 1;

  run->command = DrsvCommand::kNone;
  if (words.empty()) return druepush(kh, 0, static_cast<int>(DrsvError::kNoCommand), plat::kKindError);
  run->word = words[0];
  run->command = DrsvCommand::kUnknown;
  for (const CommandWord& c : kCommands)
    if (std::strcmp(words[0], c.word) == 0) run->command = c.command;
  if (run->command == DrsvCommand::kUnknown)
    return druepush(kh, 0, static_cast<int>(DrsvError::kUnknownCommand), plat::kKindError, {plat::arg_text(words[0])});
  if (words.size() - 1 > static_cast<std::size_t>(kDrsvMaxOperands) ||
      (run->command == DrsvCommand::kServe && words.size() > 1))
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(words[0]), plat::arg_text(run->command == DrsvCommand::kServe
                                                                  ? "no operands"
                                                                  : "at most four operands")});
  run->noperands = static_cast<int>(words.size()) - 1;
  for (int i = 0; i < run->noperands; ++i) run->operands[i] = words[static_cast<std::size_t>(i) + 1];
  return 0;
}

void drsvusage(KernelHandle* kh) {
  static const char* const kUsage[] = {
      "Usage: drserver -user <dbuser/password> [-log <file>] [-verbose] [-trace] [-cache <MiB>] <command>\n",
      "  serve [-poll <milliseconds>]   answer dispatcher requests until stopped\n",
      "  index <policy>                 build a policy's index\n",
      "  sync <policy>                  index a policy's pending changes\n",
      "  optimize <policy>              optimize a policy's index\n",
      "  drop <policy>                  drop a policy's index\n",
      "  query <policy> <text> [-max <n>] [-first <a>,<b>] [-count]\n",
      "                                 run a text query: textkey|score lines, best first\n",
      "  test <policy> <key> [<table> [<table>]]\n",
      "                                 test a policy's components on one document\n",
  };
  for (const char* line : kUsage) dracnprint(kh, nullptr, "%s", {plat::arg_text(line)});
}
