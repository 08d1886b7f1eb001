// The statement rewrite's package DR_REWRITE, as a native routine of the
// embedded database.
//
//   RESOLVE_POLICY(usrnam, schnam, tabnam, colnam, dblink IN OUT,
//                  pol_id OUT, polnam IN OUT, poltxk OUT)
//       The text policy of column colnam of table [schnam.]tabnam (names
//       as the statement's scanner read them: unquoted ones upper case).
//       The table is the one the session user reaches by that name, with
//       the user's own rights (its schema, then public synonyms, synonyms
//       followed); a table the user cannot read answers 942 as a missing
//       one does, and a table without the column 904.  The policy is the
//       one on that table's owner, table and column (and, when polnam is
//       given, of that name, compared in upper case): pol_id, polnam and
//       poltxk (the policy's key columns joined by commas) receive it;
//       pol_id is NULL when there is none.  dblink comes back NULL: the
//       embedded database has no database links.  usrnam is not trusted:
//       the session user is the requesting user.
//
// The dictionary is read with the rights of ZYNSYS, so a policy of the
// table's owner is found for any user who may read the table.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DR_REWRITE.RESOLVE_POLICY.
void native_register_dr_rewrite(NativeRegistry& registry);

}  // namespace vdb
