// What every fuzz target shares: a kernel handle, and for the targets that
// reach the database a fresh database file with one plain user in a
// temporary folder, removed again when the fuzzer ends.
//
// The database is the real embedded one, made the way `vlm create` makes
// it.  Commits are not flushed to disk (VLM_SYNCHRONOUS=NORMAL) and the
// password hash is the cheap one: the fuzzer logs on once and commits
// after every input, and neither changes what is parsed or stored.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/kernel_handle.h"
#include "platform/db/catalogue/admin.h"

namespace fuzzsupport {

// Ends the fuzzer with a message: a set-up that fails is no finding.
[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up failed: %s\n", what.c_str());
  std::exit(2);
}

// A kernel handle for the whole run (never destroyed: the fuzzer exits).
inline KernelHandle* handle() {
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) die("kernel handle");
  return kh;
}

// The temporary folder of the run; removed at exit (the name is never
// freed, so that the exit handler can still read it).
inline const std::string& folder() {
  static const std::string* dir = [] {
    const char* base = std::getenv("TMPDIR");
    auto* name = new std::string(std::string(base != nullptr && *base ? base : "/tmp") + "/dovrane-fuzz-XXXXXX");
    if (mkdtemp(name->data()) == nullptr) die("temporary folder");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return name;
  }();
  return *dir;
}

// A new database in the run's folder with the plain user APP (password
// "secret"); answers the connect text "APP/secret@<file>".
inline std::string database() {
  setenv("VLM_PWHASH_COST", "interactive", 1);
  setenv("VLM_SYNCHRONOUS", "NORMAL", 1);
  const std::string path = folder() + "/fuzz.db";
  std::string detail;
  if (vdb::admin_create_database(path, &detail) != 0) die("database: " + detail);
  if (vdb::admin_add_user(path, "APP", "secret", 6, false, &detail) != 0) die("user: " + detail);
  return "APP/secret@" + path;
}

// Logs the handle on with `connect`, as the loader does.
inline void logon(KernelHandle* kh, const std::string& connect) {
  kh->connection = &kh->lda;
  if (vcilogon(&kh->lda, &kh->host, connect.c_str(), static_cast<int>(connect.size()), 0, -1, -1) != 0) die("logon");
}

// Runs one statement on the handle's connection; a failure ends the run.
inline void statement(KernelHandle* kh, const char* sql) {
  if (druostmt(kh, sql) != 0) die(sql);
}

// Throws away what one input left: the error stack and the request heap.
inline void reset(KernelHandle* kh) {
  drueclear(kh);
  if (dracnresetheap(kh) != 0) die("request heap");
}

}  // namespace fuzzsupport
