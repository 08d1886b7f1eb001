// A client of the dispatcher for tests: sends a message to a server
// through the dispatcher package and reads the server's replies, on any
// session of the call interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/vci.h"

namespace servertest {

// One reply as the client reads it.
struct Reply {
  int ret = -1;              // 0 a reply came, 1 none waits, -1 the call failed
  std::int32_t command = 0;  // the reply's command
  std::string arg1;          // its argument 1
  bool arg1_null = true;     // argument 1 is NULL
  std::string arg2;          // its argument 2
  bool arg2_null = true;     // argument 2 is NULL
};

// Sends a message from session `lda` to server `server` (empty: any);
// answers the request id, or -rc when the block failed.
inline std::int32_t send(vci::LogonArea* lda, const std::string& server, std::int32_t command,
                         const std::string& arg1) {
  vci::CursorArea cda{};
  std::int32_t id = 0;
  std::int16_t srv_ind = server.empty() ? -1 : 0;
  int rc = VOPEN(&cda, lda);
  if (rc == 0) rc = VPARSE(&cda, "BEGIN :id := dispatcher.send(:srv, :cmd, :a1); END;");
  if (rc == 0) rc = VBNDRV(&cda, ":id", -1, &id, 4, vci::kExtInteger);
  if (rc == 0)
    rc = VBNDRV(&cda, ":srv", -1, const_cast<char*>(server.c_str()), static_cast<std::int32_t>(server.size()),
                vci::kExtText, -1, &srv_ind);
  if (rc == 0) rc = VBNDRV(&cda, ":cmd", -1, &command, 4, vci::kExtInteger);
  if (rc == 0)
    rc =
        VBNDRV(&cda, ":a1", -1, const_cast<char*>(arg1.c_str()), static_cast<std::int32_t>(arg1.size()), vci::kExtText);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  return rc == 0 ? id : -rc;
}

// Sends a message with arguments `args` (at most ten; those after them
// NULL) from session `lda` to server `server` (empty: any); answers the
// request id, or -rc when the block failed.
inline std::int32_t send_args(vci::LogonArea* lda, const std::string& server, std::int32_t command,
                              const std::vector<std::string>& args) {
  vci::CursorArea cda{};
  std::int32_t id = 0;
  std::int16_t srv_ind = server.empty() ? -1 : 0;
  std::string sql = "BEGIN :id := dispatcher.send(:srv, :cmd";
  for (std::size_t i = 0; i < args.size(); ++i) sql += ", :a" + std::to_string(i + 1);
  sql += "); END;";
  int rc = VOPEN(&cda, lda);
  if (rc == 0) rc = VPARSE(&cda, sql.c_str());
  if (rc == 0) rc = VBNDRV(&cda, ":id", -1, &id, 4, vci::kExtInteger);
  if (rc == 0)
    rc = VBNDRV(&cda, ":srv", -1, const_cast<char*>(server.c_str()), static_cast<std::int32_t>(server.size()),
                vci::kExtText, -1, &srv_ind);
  if (rc == 0) rc = VBNDRV(&cda, ":cmd", -1, &command, 4, vci::kExtInteger);
  for (std::size_t i = 0; rc == 0 && i < args.size(); ++i) {
    const std::string name = ":a" + std::to_string(i + 1);
    rc = VBNDRV(&cda, name.c_str(), -1, const_cast<char*>(args[i].c_str()), static_cast<std::int32_t>(args[i].size()),
                vci::kExtText);
  }
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  return rc == 0 ? id : -rc;
}

// Reads the next reply of request `id` on session `lda`.
inline Reply next_reply(vci::LogonArea* lda, std::int32_t id, int* code = nullptr) {
  Reply r;
  vci::CursorArea cda{};
  std::int32_t ret = -1;
  std::vector<char> a1(2001);
  std::vector<char> a2(2001);
  std::int16_t a1_ind = -1;
  std::int16_t a2_ind = -1;
  int rc = VOPEN(&cda, lda);
  if (rc == 0) rc = VPARSE(&cda, "BEGIN :r := dispatcher.get_reply(:id, :cmd, :a1, :a2); END;");
  if (rc == 0) rc = VBNDRV(&cda, ":r", -1, &ret, 4, vci::kExtInteger);
  if (rc == 0) rc = VBNDRV(&cda, ":id", -1, &id, 4, vci::kExtInteger);
  if (rc == 0) rc = VBNDRV(&cda, ":cmd", -1, &r.command, 4, vci::kExtInteger);
  if (rc == 0) rc = VBNDRV(&cda, ":a1", -1, a1.data(), 2001, vci::kExtString, -1, &a1_ind);
  if (rc == 0) rc = VBNDRV(&cda, ":a2", -1, a2.data(), 2001, vci::kExtString, -1, &a2_ind);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  VCLOSE(&cda);
  if (code != nullptr) *code = rc;
  r.ret = rc == 0 ? ret : -1;
  r.arg1_null = a1_ind == -1;
  if (!r.arg1_null) r.arg1 = a1.data();
  r.arg2_null = a2_ind == -1;
  if (!r.arg2_null) r.arg2 = a2.data();
  return r;
}

}  // namespace servertest
