// Setting up databases: creating a database file with its bootstrap schema,
// and adding users.  Used by the `vlm` tool and by tests; the kernel never
// calls these.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/db/vci.h"

namespace vdb {

// Fills tables of the option's dictionary in a new database: run as ZYNSYS
// on `lda` after the bootstrap schema; 0 or the return code of the failing
// call.
using AdminSeed = std::function<int(vci::LogonArea* lda)>;

// Creates a new database file at `path` (refused when the file exists):
// the catalogue, users SYS and ZYNSYS (administrators, locked until given
// a password), the server views and the option's dictionary, whose data
// `seed` (when given) puts in, committed at once.  Answers 0 or a return
// code with `detail` set; nothing is left behind when a step fails.
int admin_create_database(const std::string& path, std::string* detail, const AdminSeed& seed = {});

// Adds user `name` (upper-cased unless quoted) with a password of `len`
// bytes; a locked built-in account (SYS, ZYNSYS) gets its password.
// Answers 0, 1920 when the user has a password already, or another code.
int admin_add_user(const std::string& path, const std::string& name, const char* password, std::size_t len, bool admin,
                   std::string* detail);

// Runs statements of the dialect from `script` as `user`, each ended by ';'
// at the end of a line ("-- @user NAME" lines switch the user), without a
// password check: for the bootstrap of a new database only.
int admin_run_script(const std::string& path, const std::string& user, const std::string& script, std::string* detail);

}  // namespace vdb
