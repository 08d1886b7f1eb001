// rirozav: the command-line loader.  Loads rows with one LONG or LONG RAW
// value each from a load file into a table, loads a thesaurus file, or dumps
// a thesaurus into a file; exit status 0 when every step succeeded, else 3.
#include "loader/drld.h"

int main(int argc, char** argv) { return drldmain(argc, argv); }
