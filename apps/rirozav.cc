// rirozav: the command-line loader.  Loads rows with one LONG or LONG RAW
// value each from a load file into a table, loads a thesaurus file, or dumps
// a thesaurus into a file; exit status 0 when every step succeeded, else 3.
// `rirozav --help` prints the options with their meanings and defaults on
// standard output and ends with 0, before anything else runs.
#include <cstdio>
#include <cstring>

#include "loader/drld.h"
#include "platform/core/file.h"

namespace {

constexpr const char* kHelp =
    "Usage: rirozav -user <dbuser/password[@database]> -name <name> -file <file> [options]\n"
    "       rirozav --help\n"
    "\n"
    "One job a run: load rows from a load file into a table (the default), load\n"
    "a thesaurus (-thes) or dump one (-thesdump).  An option may be shortened to\n"
    "any beginning of its name (-u, -us: -user); where two names share it the\n"
    "earlier below wins (-t is -trace, -th -thes).  A missing -user, -name or\n"
    "-file is asked for on the console.\n"
    "\n"
    "  -user <dbuser/password[@database]>\n"
    "                   connect text (at most 127 bytes); without @database the\n"
    "                   file named by VLM_DATABASE, else velmor.db\n"
    "  -name <name>     the table, [owner.]name, with one LONG or LONG RAW column;\n"
    "                   with -thes or -thesdump the thesaurus (at most 63 bytes)\n"
    "  -file <file>     the load file, the thesaurus file, or the file -thesdump\n"
    "                   writes (at most 63 bytes)\n"
    "  -log <file>      the error stack goes into this file (default: standard\n"
    "                   output)\n"
    "  -date <mask>     DATE columns are bound as TO_DATE(:col, 'mask') (at most 22\n"
    "                   bytes; default: the session's date format)\n"
    "  -separate        each row's LONG value is the content of a file the load\n"
    "                   file names (default: the lines up to <TEXTEND>)\n"
    "  -trace           the server's SQL trace; internal errors name their source\n"
    "                   file and line (default: off)\n"
    "  -commitafter <n> commit after every n rows, 0 to 255, also the most rows of\n"
    "                   a batch (default: 0, a commit after every batch)\n"
    "  -verbose         progress messages and the counts (default: off)\n"
    "  -longsize <kb>   room for one LONG value in kilobytes, 1 to 2097151\n"
    "                   (default: 64, less one byte); the database keeps at most\n"
    "                   256 MB of one value\n"
    "  -thes            load a thesaurus\n"
    "  -thesdump        dump a thesaurus (wins over -thes)\n"
    "\n"
    "Exit status: 0 when every step succeeded, else 3.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return plat::stdout_written("rirozav") ? 0 : 3;
    }
  return drldmain(argc, argv);
}
