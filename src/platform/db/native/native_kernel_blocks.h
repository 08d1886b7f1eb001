// The kernel's own procedural code, carried out natively: the stored query
// expressions (drop one, clear its results, purge those of dead sessions),
// the reservation of document ids from a policy's id list, and the insert
// of a query's result rows that the user's callback would run.
//
// These blocks are fixed texts with holes where the kernel formats names in
// (blocks.h).  Each routine here builds its statements from the holes as
// quoted identifiers and prepares every one of them before it runs any: the
// preparation resolves each table for the session user and checks its
// columns (942, 904), so a name the user cannot reach stops the block
// before it has changed anything.  Values always travel as binds.
//
// The callback's insert runs natively: no stored procedure DR$CALLBACK is
// needed (or can exist), so the install block is not registered, and
// neither is the release of result tables (it needs the result table
// pool); both answer 6550 at parse.  The database-link blocks answer 2019
// at parse.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers the template routines of this file in registry.
void native_register_kernel_blocks(NativeRegistry& registry);

}  // namespace vdb
