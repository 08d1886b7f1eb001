// Steps at which a program of a test build kills itself.
//
// A test that kills a program part way must reach points that nothing
// outside the process can see: a transaction between two of its
// statements, a thread waiting for another.  The code names such a step
// with plat::killstep("name").  A build made for the test suite
// (DOVRANE_TEST_KILLS) reads the setting VLM_TEST_KILL, "NAME:N": the N-th
// time the process passes step NAME (counted over all its threads) it
// sends itself SIGKILL there, as a kill -9 from outside would end it.  Any
// other build ignores the setting, and the calls do nothing.
#pragma once

namespace plat {

// Passes step `name` (see above).
void killstep(const char* name);

}  // namespace plat
