// Fault injection for tests of the kernel's recovery paths.
//
// The embedded database never loses the undo a long query reads from and
// never asks a caller to cancel and retry, so "snapshot too old" (1555) and
// "consistent read failure" (8176) never happen by themselves.  The kernel
// still has paths for both (rerun the scan; cancel and execute again); a
// test arms this hook so that a chosen execute or fetch answers such a code.
// The hook is process-wide and disarms itself once it has fired.
#pragma once

namespace vdb {

// Where an armed fault fires.
enum class FaultPoint {
  kExecute,  // VEXN, and the execute of VEXFET
  kFetch,    // VFEN, VFETCH, and the fetch of VEXFET
};

// Arms the hook: the `nth` call at `point` from now on (1 = the next one),
// on any cursor of the process, answers `code` instead of running.  A
// failed fetch ends the query (as a real failure would): the next fetch
// answers 1002 until the cursor is executed again.  Arming again replaces
// the previous setting.
void fault_arm(FaultPoint point, int nth, int code);

// Disarms the hook.
void fault_clear();

// For the cursor engine: counts a call at `point` and answers the code it
// must fail with, or 0 to run normally.
int fault_take(FaultPoint point);

}  // namespace vdb
