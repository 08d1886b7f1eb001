// The server program's command line: the option table and its value
// routine, the split between options and the command words, the usage.
//
// The kernel's option parser takes options only, so the arguments are
// split first: an argument that begins with '-' is an option (with the
// value after it when the option takes one); every other argument, and a
// lone "-", is a command word or an operand, in order.  "--" ends the
// options: every argument after it is a word, so a query text may begin
// with '-'.  A missing -user is prompted for on
// the console without echo.  The -user value is a secret: it is copied into
// the run record only, never into a message, and wiped after the logon.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drucmd.h"
#include "kernel/drue.h"
#include "platform/core/file.h"
#include "platform/db/vci.h"
#include "platform/nls/lang.h"
#include "server/drsv.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drsv\\drsvargs";

// The option table: name, minimum match length less one, value type,
// required, value count.  Row index = DrsvOption.  Where two names share a
// beginning the earlier row wins ("-m" is -max, "-mar" -markup; "-t" is
// -trace, "-ta" -tags; "-hi" is -highlight, "-ht" -html; "-h" alone asks
// for the usage, as --help does; "-s" is -shared, "-sy" -sync).
const DrucmdOption kRows[static_cast<int>(DrsvOption::kCount)] = {
    {"-user", 1, kDrucmdText, 1, 1},  {"-log", 1, kDrucmdText, 0, 1},       {"-verbose", 1, kDrucmdFlag, 0, 0},
    {"-trace", 1, kDrucmdFlag, 0, 0}, {"-poll", 1, kDrucmdNumber, 0, 1},    {"-max", 1, kDrucmdNumber, 0, 1},
    {"-first", 1, kDrucmdText, 0, 1}, {"-count", 1, kDrucmdFlag, 0, 0},     {"-cache", 2, kDrucmdNumber, 0, 1},
    {"-query", 1, kDrucmdText, 0, 1}, {"-highlight", 1, kDrucmdText, 0, 1}, {"-markup", 3, kDrucmdText, 0, 1},
    {"-tags", 2, kDrucmdText, 0, 1},  {"-html", 2, kDrucmdText, 0, 1},      {"-shared", 1, kDrucmdFlag, 0, 0},
    {"-drop", 1, kDrucmdFlag, 0, 0},  {"-mode", 2, kDrucmdText, 0, 1},      {"-threshold", 2, kDrucmdText, 0, 1},
    {"-where", 1, kDrucmdText, 0, 1}, {"-udict", 2, kDrucmdFlag, 0, 0},     {"-label", 2, kDrucmdText, 0, 1},
    {"-sync", 2, kDrucmdText, 0, 1},
};
const DrucmdTable kTable = {static_cast<std::uint16_t>(DrsvOption::kCount), drsvusage, kRows};

// Bit of an option in a command's set of options.
constexpr std::uint32_t bit(DrsvOption o) { return 1u << static_cast<int>(o); }

// Options every command takes.
constexpr std::uint32_t kEvery = bit(DrsvOption::kUser) | bit(DrsvOption::kLog) | bit(DrsvOption::kVerbose) |
                                 bit(DrsvOption::kTrace) | bit(DrsvOption::kCache) | bit(DrsvOption::kUserDict);

// The command words, with their operands and the options of their own.
struct CommandWord {
  const char* word;       // as typed
  DrsvCommand command;    // what it selects
  int least;              // fewest operands
  int most;               // most operands
  const char* operands;   // what they are, for 11442
  std::uint32_t options;  // options of its own, beside kEvery
};
constexpr CommandWord kCommands[] = {
    {"serve", DrsvCommand::kServe, 0, 0, "no operands", bit(DrsvOption::kPoll) | bit(DrsvOption::kSyncList)},
    {"index", DrsvCommand::kIndex, 1, 1, "one policy", 0},
    {"sync", DrsvCommand::kSync, 1, 1, "one policy", 0},
    {"optimize", DrsvCommand::kOptimize, 1, 1, "one policy", bit(DrsvOption::kMode) | bit(DrsvOption::kThreshold)},
    {"drop", DrsvCommand::kDrop, 1, 1, "one policy", 0},
    {"query", DrsvCommand::kQuery, 2, 2, "a policy and a query text",
     bit(DrsvOption::kMax) | bit(DrsvOption::kFirst) | bit(DrsvOption::kHits) | bit(DrsvOption::kWhere)},
    {"test", DrsvCommand::kTest, 2, 4, "a policy, a text key and up to two table names",
     bit(DrsvOption::kQueryText) | bit(DrsvOption::kHighlight) | bit(DrsvOption::kMarkup) | bit(DrsvOption::kTags) |
         bit(DrsvOption::kHtml)},
    {"sqe", DrsvCommand::kSqe, 2, 3, "a policy, a query name and a query text (with -drop: a policy and a name)",
     bit(DrsvOption::kShared) | bit(DrsvOption::kDropSqe)},
    {"help", DrsvCommand::kHelp, 0, 0, "no operands", 0},
    {"load", DrsvCommand::kLoad, 1, 1, "one policy", 0},
    {"analyze", DrsvCommand::kAnalyze, 3, 3, "a policy, a text key and an option text", bit(DrsvOption::kLabel)},
};

// The command words as one text, for messages.
constexpr const char* kWords = "serve, index, sync, optimize, drop, query, test, sqe, load, analyze, help";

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
  if (code < static_cast<std::uint8_t>(DrsvOption::kCount)) run->given[code] = 1;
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
    case DrsvOption::kLog: return copyvalue(kh, "-log", run->log, sizeof run->log, text);
    case DrsvOption::kVerbose: run->verbose = 1; return 0;
    case DrsvOption::kTrace: run->trace = 1; return 0;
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
    case DrsvOption::kFirst: return firstranks(kh, run, text);
    case DrsvOption::kHits: run->count = 1; return 0;
    case DrsvOption::kCache: {
      std::int32_t mib = 0;
      if (!wholevalue(text, text + std::strlen(text), &mib) || mib > kDrsvCacheMost)
        return refuse(kh, "-cache", "not a whole number of MiB from 1 to 1048576");
      run->cache = mib;
      return 0;
    }
    case DrsvOption::kMode: {
      std::int32_t mode = 0;
      if (!wholevalue(text, text + std::strlen(text), &mode) || mode > kDrsvModeMost)
        return druepush(kh, 0, static_cast<int>(DrsvError::kBadMode), plat::kKindError, {plat::arg_text(text)});
      run->mode = mode;
      return 0;
    }
    case DrsvOption::kWhere: return copyvalue(kh, "-where", run->where, sizeof run->where, text);
    case DrsvOption::kThreshold: {
      // 0 is a threshold too (the engine takes 50 for it, as for any
      // value outside 1 to 99).
      std::int32_t t = 0;
      if (std::strcmp(text, "0") != 0 && !wholevalue(text, text + std::strlen(text), &t))
        return refuse(kh, "-threshold", "not a whole number from 0 to 2147483647");
      run->threshold = t;
      return 0;
    }
    case DrsvOption::kQueryText: return copyvalue(kh, "-query", run->query, sizeof run->query, text);
    case DrsvOption::kHighlight: return copyvalue(kh, "-highlight", run->highlight, sizeof run->highlight, text);
    case DrsvOption::kMarkup: return copyvalue(kh, "-markup", run->markup, sizeof run->markup, text);
    case DrsvOption::kTags: return copyvalue(kh, "-tags", run->tags, sizeof run->tags, text);
    case DrsvOption::kHtml: return copyvalue(kh, "-html", run->html, sizeof run->html, text);
    case DrsvOption::kShared: run->shared = 1; return 0;
    case DrsvOption::kDropSqe: run->drop = 1; return 0;
    case DrsvOption::kUserDict: return 0;  // run->given says it
    case DrsvOption::kLabel: return copyvalue(kh, "-label", run->label, sizeof run->label, text);
    case DrsvOption::kSyncList: return copyvalue(kh, "-sync", run->sync, sizeof run->sync, text);
    case DrsvOption::kCount: break;
  }
  return druepushint(kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__, {plat::arg_int(code)});
}

// Whether the command line asks for the usage: --help or -h anywhere, or
// the command word help (the first argument that is no option and no
// option's value).  No option is parsed, so nothing is prompted for.
bool helpwanted(const std::vector<const char*>& words, int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return !words.empty() && std::strcmp(words[0], "help") == 0;
}

// The operands and options of the command in `run` checked against its
// row: 0; 1 with 11442 or 11487.  A request takes the command's own
// options only: those of every command are the program's.
int checkcommand(KernelHandle* kh, const DrsvRun* run, const CommandWord& c, int noperands, bool request = false) {
  const std::uint32_t allowed = (request ? 0 : kEvery) | c.options;
  for (int o = 0; o < static_cast<int>(DrsvOption::kCount); ++o)
    if (run->given[o] != 0 && (allowed & (1u << o)) == 0)
      return druepush(kh, 0, static_cast<int>(DrsvError::kNotForCommand), plat::kKindError,
                      {plat::arg_text(kRows[o].name), plat::arg_text(c.word)});
  int least = c.least, most = c.most;
  const char* what = c.operands;
  if (c.command == DrsvCommand::kSqe) {
    least = most = run->drop ? 2 : 3;
    what = run->drop ? "with -drop a policy and a query name" : "a policy, a query name and a query text";
  }
  if (noperands < least || noperands > most)
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(c.word), plat::arg_text(what)});
  if (c.command == DrsvCommand::kTest && run->given[static_cast<int>(DrsvOption::kQueryText)] == 0 &&
      (run->highlight[0] != '\0' || run->markup[0] != '\0' || run->tags[0] != '\0'))
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(c.word), plat::arg_text("-query TEXT with -highlight, -markup or -tags")});
  return 0;
}

// Splits arguments 1..argc-1 into the options (with their values), after
// argv[0], for the parser, and the rest in order.  A lone "-" is a word
// (standard input as an operand), never an option; the first "--" is
// neither, and every argument after it is a word.
void split(int argc, const char* const* argv, std::vector<const char*>* options, std::vector<const char*>* words) {
  options->assign(1, argc > 0 ? argv[0] : "drserver");
  words->clear();
  bool ended = false;  // "--" has been seen
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (ended) {
      words->push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      ended = true;
      continue;
    }
    // analyze's key and option text follow its policy whatever they begin
    // with: an option text always begins with '-'.
    const bool analyze_operand = words->size() >= 2 && words->size() <= 3 && std::strcmp((*words)[0], "analyze") == 0;
    if (arg[0] != '-' || arg[1] == '\0' || analyze_operand) {
      words->push_back(arg);
      continue;
    }
    options->push_back(arg);
    std::int16_t row = -1;
    std::uint8_t values = 0;
    if (drucmdmatch(&kTable, arg, &row, &values) == 0 && values == 1 && i + 1 < argc && argv[i + 1][0] != '-')
      options->push_back(argv[++i]);
  }
}

// The row of command word `word`, or null.
const CommandWord* commandword(const char* word) {
  for (const CommandWord& c : kCommands)
    if (std::strcmp(word, c.word) == 0) return &c;
  return nullptr;
}

}  // namespace

int drsvargs(KernelHandle* kh, DrsvRun* run, int argc, char** argv) {
  std::vector<const char*> options;
  std::vector<const char*> words;
  split(argc, argv, &options, &words);
  if (helpwanted(words, argc, argv)) {
    run->command = DrsvCommand::kHelp;
    run->word = "help";
    return 0;
  }
  DrucmdState parser{};
  if (drucmdinit(kh, &parser, &kTable, takevalue, run) != 0) return 1;
  if (drucmdparse(&parser, static_cast<int>(options.size()), options.data()) != 0) return 1;

  run->command = DrsvCommand::kNone;
  if (words.empty())
    return druepush(kh, 0, static_cast<int>(DrsvError::kNoCommand), plat::kKindError, {plat::arg_text(kWords)});
  run->word = words[0];
  const CommandWord* found = commandword(words[0]);
  if (found == nullptr) {
    run->command = DrsvCommand::kUnknown;
    return druepush(kh, 0, static_cast<int>(DrsvError::kUnknownCommand), plat::kKindError,
                    {plat::arg_text(words[0]), plat::arg_text(kWords)});
  }
  run->command = found->command;
  const int noperands = static_cast<int>(words.size()) - 1;
  if (checkcommand(kh, run, *found, noperands) != 0) return 1;
  // The log is opened for writing before the logon: named as the database
  // file (or its -wal or -shm file), it destroyed the database.
  if (run->log[0] != '\0' && vcinamesdatabase(run->user, -1, run->log))
    return refuse(kh, "-log", "names the database file");
  run->noperands = noperands;
  for (int i = 0; i < run->noperands; ++i) run->operands[i] = words[static_cast<std::size_t>(i) + 1];
  return 0;
}

int drsvrequestargs(KernelHandle* kh, DrsvRun* run, const char* word, const std::vector<std::string>& args) {
  // The request as a command line: its command word, then its arguments.
  std::vector<const char*> argv{"drserver", word};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::vector<const char*> options;
  std::vector<const char*> words;
  split(static_cast<int>(argv.size()), argv.data(), &options, &words);
  DrucmdState parser{};
  if (drucmdinit(kh, &parser, &kTable, takevalue, run) != 0) return 1;
  // Nothing is prompted for: the request's user is the one who sent it.
  parser.given[static_cast<int>(DrsvOption::kUser)] = 1;
  if (drucmdparse(&parser, static_cast<int>(options.size()), options.data()) != 0) return 1;
  const CommandWord* found = commandword(word);
  if (found == nullptr || words.empty() || std::strcmp(words[0], word) != 0)
    return druepushint(kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__, {plat::arg_text(word)});
  run->word = found->word;
  run->command = found->command;
  const int noperands = static_cast<int>(words.size()) - 1;
  if (checkcommand(kh, run, *found, noperands, true) != 0) return 1;
  // A request has no standard input to read queries from.
  if (run->command == DrsvCommand::kQuery && noperands > 1 && std::strcmp(words[2], "-") == 0)
    return druepush(kh, 0, static_cast<int>(DrsvError::kNotInRequest), plat::kKindError, {plat::arg_text("query -")});
  run->noperands = noperands;
  for (int i = 0; i < run->noperands; ++i) run->operands[i] = words[static_cast<std::size_t>(i) + 1];
  return 0;
}

const char* drsvwords() { return kWords; }

namespace {

// The usage: every option with its meaning and default, every command with
// its operands.
constexpr const char* kUsage[] = {
    "Usage: drserver [options] <command> [operands]\n",
    "       drserver help        (or --help, or -h: this text)\n",
    "       every argument after -- is an operand, even one that begins with '-'\n",
    "       (drserver query DOCS_IDX -- '-x'); options go before the --\n",
    "\n",
    "Options of every command:\n",
    "  -user <dbuser/password[@database]>\n",
    "                  connect text (at most 127 bytes); prompted for, without echo,\n",
    "                  when missing; without @database the file named by\n",
    "                  VLM_DATABASE, else velmor.db in the current directory\n",
    "  -log <file>     the error stack and the session's messages go into this file\n",
    "                  (default: standard error)\n",
    "  -verbose        progress messages (default: off)\n",
    "  -trace          the server's SQL trace; internal errors name their source\n",
    "                  file and line (default: off)\n",
    "  -cache <MiB>    the page cache of the connections that write, 1 to 1048576\n",
    "                  (default: 2; the read connections keep 2)\n",
    "  -udict          the theme analysis reads its user dictionary from the\n",
    "                  zyn_uda tables when VLM_VDO_LDIC names no file (default: off)\n",
    "\n",
    "Commands (a policy is NAME, the session user's, or OWNER.NAME):\n",
    "  serve [-poll <milliseconds>] [-sync <policy>[,<policy>...]]\n",
    "                  answer dispatcher requests until SIGTERM or a STOP request;\n",
    "                  -poll is the idle sleep (default: 1000); between requests,\n",
    "                  index the changes queued for the -sync policies, at most 16\n",
    "                  (default: none)\n",
    "  index <policy>  build the policy's index\n",
    "  sync <policy>   index the policy's changes queued since\n",
    "  optimize <policy> [-mode <n>] [-threshold <percent>]\n",
    "                  optimize the policy's index: -mode 1 removes deleted\n",
    "                  documents' postings, 2 merges a word's rows in place, 3 into\n",
    "                  the other index table, 4 both into the other table, 5 both\n",
    "                  in place (default: 5); -threshold, mode 2's fill percent\n",
    "                  (default: 50)\n",
    "  drop <policy>   drop the policy's index; the policy stays\n",
    "  query <policy> <text> [-max <n>] [-first <a>,<b>] [-count] [-where <condition>]\n",
    "                  run a text query: one textkey|score line per hit on standard\n",
    "                  output, best first; -max keeps the n best, -first the hits\n",
    "                  of ranks a to b, -count prints the number of hits only,\n",
    "                  -where keeps the hits of the rows of the policy's table that\n",
    "                  the condition selects, at most 1024 bytes (default: every hit)\n",
    "  query <policy> -\n",
    "                  the same for each line of standard input, in one session;\n",
    "                  each query's hits are followed by an empty line\n",
    "  test <policy> <key> [<table1> [<table2>]] [-query <text>] [-highlight <table>]\n",
    "       [-markup <table> [-tags <start>,<end>]] [-html <table>]\n",
    "                  test the policy's components on the document of text key\n",
    "                  <key>: the document as the datastore reads it into table1\n",
    "                  and as the filter hands it on into table2 (id number,\n",
    "                  document long); with -query the query's hits into the\n",
    "                  -highlight table (id, offset, length, strength) and the\n",
    "                  text with each hit between <start> and <end> into the\n",
    "                  -markup table (default: the filter's own marks); the\n",
    "                  filter's HTML form into the -html table; every row has id 1\n",
    "                  and is added to the rows already there (each run adds its own)\n",
    "  sqe <policy> <name> <text> -shared\n",
    "                  store <text> as the shared stored query <name>, which a\n",
    "                  later query names as SQE(<name>) (administrators only)\n",
    "  sqe <policy> <name> -drop\n",
    "                  drop the stored query <name>\n",
    "  help            print this text\n",
    "  load <policy>   load every file of the folder of the policy's directory\n",
    "                  reader into its table; a loaded file is deleted, one that\n",
    "                  fails stays (DRG-12100)\n",
    "  analyze <policy> <key> <options> [-label <label>]\n",
    "                  analyse the document of text key <key> and write its\n",
    "                  results into the tables <options> names, one text:\n",
    "                  -t <table> themes, -T <table> full themes (catalogue paths),\n",
    "                  -c <table> catalogue categories, -g <table> the gist, -l\n",
    "                  lists the paragraphs; -label, the zyn_settings row to\n",
    "                  analyse with (default: the settings in use); the rating\n",
    "                  warnings DRG-11417 and DRG-11418 alone leave the status 0\n",
    "\n",
    "Exit status: 0 when every step succeeded, else 3; 2 when an index or sync\n",
    "succeeded but could not read some documents, each named (the first 100)\n",
    "with its errors on standard error; their keys stay queued for the next sync.\n",
    "Only results go to standard output; start-up messages, progress and errors\n",
    "to standard error.\n",
};

}  // namespace

void drsvusage(KernelHandle* kh) {
  for (const char* line : kUsage) dracnprint(kh, kh->out, "%s", {plat::arg_text(line)});
}

void drsvhelp() {
  plat::FileService& fs = plat::file_service();
  for (const char* line : kUsage) fs.write(fs.std_out(), line, std::strlen(line));
  fs.flush(fs.std_out());
}
