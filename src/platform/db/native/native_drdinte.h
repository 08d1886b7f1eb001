// The dictionary packages the kernel's dictionary cache calls, as native
// routines of the embedded database:
//
//   DRDINTE.GET_PREFERENCES(cid, prids)   the preference ids of policy cid
//                                         by class position 0..9 (class
//                                         1..10) into the array bind prids;
//                                         0 where the policy names none of
//                                         that class (the kernel then takes
//                                         the default preference, whose id
//                                         is the class number)
//   DRDINTE.GET_PREF_DETAILS(prid, prname, clid, obid)
//                                         name, class id and object number
//                                         of preference prid; the option's
//                                         error when there is no such
//                                         preference
//   DR_UTL.GET_POLICY_ID(colspec, cid)    the id of the policy on column
//                                         "[owner.]table.column" (owner:
//                                         the caller when left out; names
//                                         compared upper-cased unless
//                                         written in double quotes); the
//                                         option's error when the column
//                                         has none
//
// They read the dictionary tables (dr$policy_preference, dr$preference,
// dr$policy), with the rights of their owner ZYNSYS; every value reaches
// SQL as a bind.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DRDINTE.GET_PREFERENCES, DRDINTE.GET_PREF_DETAILS and
// DR_UTL.GET_POLICY_ID in registry.
void native_register_drdinte(NativeRegistry& registry);

}  // namespace vdb
