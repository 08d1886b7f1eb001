// The package ZYNSYS.ZYN_UDA as native routines of the embedded database:
// the case conversion the analysis library calls through the block
// "begin zyn_uda.convert_case(:1); end;".
//
// Routines:
//   CONVERT_CASE(word IN OUT)   converts the word in place: each ASCII
//                               capital A-Z becomes its small letter, every
//                               other byte stays, so the text never changes
//                               length.  NULL stays NULL.  A word longer
//                               than its host buffer takes back (a buffer
//                               without a terminator in its size) answers
//                               1401 and nothing is written, so the host's
//                               buffer is never written short or past.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers ZYN_UDA.CONVERT_CASE in registry.
void native_register_zyn_uda(NativeRegistry& registry);

}  // namespace vdb
