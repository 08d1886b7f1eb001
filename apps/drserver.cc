// drserver: the option's server process.  Starts a server session, runs one
// command (serve, or a policy command) and stops the session; exit status
// 0 when every step succeeded, else 3.
#include "server/drsv.h"

int main(int argc, char** argv) { return drsvmain(argc, argv); }
