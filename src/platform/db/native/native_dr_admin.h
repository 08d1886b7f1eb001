// The administration package DR_ADMIN: how policies and preferences enter
// the dictionary, as native routines of the embedded database.
//
//   CREATE_PREFERENCE(preference_name, object_name)
//       A new preference of the caller for a member of a component class,
//       named as in dr$object ('BASIC_LEXER', 'STOP_LIST', 'BASE_ENGINE'
//       ...; case, blanks and '-' for '_' do not matter).
//   SET_ATTRIBUTE(preference_name, attribute_name, attribute_value)
//       Gives one of the caller's preferences an attribute that its object
//       takes (dr$object_attribute; names compared without regard to case).
//       A repeatable attribute (stop words, per-format programs) gains one
//       more value at each call, in call order; any other attribute has one
//       value, which a later call replaces.  A number attribute takes a
//       whole number within the ranges dr$object_attribute gives it
//       (oat_range), a value outside them refused with the message the
//       component gives when it reads the preference (DRG-10704 "Data
//       Store attribute timeout must lie between 15 and 3600", DRG-10707
//       for several ranges); a text at most 1023 bytes; NULL stores no
//       value (a number attribute reads it as 0, checked as 0).
//   CREATE_POLICY(policy_name, column_spec, key_columns
//                 [, datastore, filter, lexer, wordlist, stoplist, engine,
//                  line_column, loader_engine, translator, reader])
//       A new policy of the caller on column_spec "[owner.]table.column",
//       a table of the caller's own schema that the caller may read (a
//       synonym stands for the table it names, which must be such a table,
//       and the policy records the table's own name; the datastore reads
//       it as "owner.table" and the index objects are made in that schema,
//       so a policy lives with its table), whose column is
//       of a text type (VARCHAR2, CHAR, LONG, LONG RAW) and holds no policy
//       yet.  key_columns lists 1 to 16 columns of the table, joined by
//       ','.  Each preference argument names a preference of the caller or
//       of ZYNSYS of that class; NULL (or left out) takes the class's
//       default preference.  line_column names the column of the table
//       that orders the rows of one key (the policy's pol_ln_name): a
//       detail datastore, which makes one document of all the rows with
//       the same key in the order of that column, needs it, and no other
//       datastore takes one.  It is neither a key column nor the text
//       column.  loader_engine, translator and reader are the load
//       server's preferences (drserver load): a LOADER_ENGINE, a
//       PASS_THROUGH_TRANSLATOR or COMMAND_TRANSLATOR, a DIRECTORY_READER.
//   DROP_POLICY(policy_name)
//       Removes one of the caller's policies with its preference links and
//       its index-suffix row; its preferences and index objects stay.
//
// Arguments may be given by position or as "name=>value".  Every name is
// checked as a plain identifier (a letter, then letters, digits, '_', '$'
// or '#'; at most 30) and kept upper case; values reach SQL only as binds,
// and the names checked are the only text formatted into a statement (the
// caller's table and columns, quoted, in the read check).  A refused call
// raises application error 20000 with a text naming what is wrong, before
// it has changed anything; a call that fails later (the triggers of the
// change queue) leaves nothing either, as every native call is one
// statement (native_registry.h).  The routines run with the rights of
// ZYNSYS, which owns the dictionary; the check that the caller may read a
// table runs with the caller's rights.  Changes are part of the caller's
// transaction.
#pragma once

namespace vdb {

class NativeRegistry;

// Registers DR_ADMIN.CREATE_PREFERENCE, DR_ADMIN.SET_ATTRIBUTE,
// DR_ADMIN.CREATE_POLICY and DR_ADMIN.DROP_POLICY in registry.
void native_register_dr_admin(NativeRegistry& registry);

}  // namespace vdb
