// Loaders of the dictionary cache, private to this folder: shared by
// drdc.cc and drdm.cc (see drd.h for the cache itself).  Each pushes the
// database's message and the step's internal error on failure.
#pragma once

#include <cstdint>

#include "kernel/drd.h"

// Loads policy `id`: its row (exactly one) into the staging policy record,
// its names checked, its preference ids, each preference not yet loaded
// (drdmattrs, drdmaddpref), then the record into the policy table.  The
// table's record, or null with the error pushed (nothing of the policy is
// left in the table; preferences added on the way stay).
DrdPolicy* drdmload(KernelHandle* kh, DrdCache* cache, std::int32_t id);

// Reads the attributes of the staging preference (three rows a fetch,
// the first 4096 kept, later rows fetched and dropped) into its attribute
// array and value texts.  0; 1 with the error pushed.
int drdmattrs(KernelHandle* kh, DrdCache* cache);

// Adds the staging preference to the cache (a preference already loaded
// is left as it is).  0; 1 with 10512 pushed when 999 are loaded, or with
// 10900.
int drdmaddpref(KernelHandle* kh, DrdCache* cache);

// The policy id of column `colspec` from dr_utl.get_policy_id.  0 with
// *id set; 1 with the error pushed.
int drdmpolid(KernelHandle* kh, DrdCache* cache, const char* colspec, std::int32_t* id);
