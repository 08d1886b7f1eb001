// The id of a policy of the session user, for the benchmarks that drive
// the engine in-process (bench/query, bench/theme).
#pragma once

#include <cstdint>

#include "kernel/dracn.h"
#include "platform/db/vci.h"

namespace benchpolicy {

// The id of policy `name` of the session user into *id: 0, or 1 when there
// is none or the statement fails.
inline int policy_id(KernelHandle* kh, const char* name, std::int32_t* id) {
  vci::CursorArea c{};
  std::int16_t ind = 0;
  int rc = VOPEN(&c, kh->connection);
  if (rc == 0) rc = VPARSE(&c, "select pol_id from dr$policy where pol_name = :n and pol_owner = user");
  if (rc == 0) rc = VBNDRV(&c, ":n", -1, const_cast<char*>(name), -1, vci::kExtString);
  if (rc == 0) rc = VDEFIN(&c, 1, id, sizeof *id, vci::kExtInteger, -1, &ind);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  if (rc == 0) rc = VFETCH(&c);
  VCLOSE(&c);
  return rc == 0 && ind == 0 ? 0 : 1;
}

}  // namespace benchpolicy
