// Argon2id password hashes through libsodium (see password.h).
#include "platform/db/catalogue/password.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vdb {
namespace {

constexpr unsigned long long kLogonOps = 2;  // passes of the logon cost
constexpr size_t kLogonMem = 4u << 20;       // bytes of the logon cost

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: refuse to run
  });
}

// The cost of a new hash: VLM_PWHASH_COST "interactive", "moderate" or
// "sensitive" where the setting asks for them, else the logon cost
// (kLogonOps passes over kLogonMem bytes).
//
// The hash guards only the programs' own door: whoever may read the
// database file reads every table without a logon, so what a slow hash
// buys is the time to guess a password from a copy of the file, weighed
// against a cost that every run of drserver, vlm and rirozav pays once
// (a command of a few documents or one query is mostly its logon).  The
// logon cost is that of the peers' logons, a few milliseconds, and still
// memory-hard (4 MiB a guess); the slower ones stay settings for users
// whose passwords guard more than this database.  Each hash records its
// own cost, so hashes made at any cost verify under any setting.
//
// A build made for the test suite (DOVRANE_TEST_HASHES) also takes "test":
// libsodium's smallest limits, hashes that are quick to break, so that the
// suite's thousands of logons cost next to nothing; any other build takes
// "test" as it takes an unknown value, for the logon cost.
void cost(unsigned long long* ops, size_t* mem) {
  const char* s = std::getenv("VLM_PWHASH_COST");
#ifdef DOVRANE_TEST_HASHES
  if (s && std::strcmp(s, "test") == 0) {
    *ops = crypto_pwhash_OPSLIMIT_MIN;
    *mem = crypto_pwhash_MEMLIMIT_MIN;
    return;
  }
#endif
  if (s && std::strcmp(s, "interactive") == 0) {
    *ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    *mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  } else if (s && std::strcmp(s, "moderate") == 0) {
    *ops = crypto_pwhash_OPSLIMIT_MODERATE;
    *mem = crypto_pwhash_MEMLIMIT_MODERATE;
  } else if (s && std::strcmp(s, "sensitive") == 0) {
    *ops = crypto_pwhash_OPSLIMIT_SENSITIVE;
    *mem = crypto_pwhash_MEMLIMIT_SENSITIVE;
  } else {
    *ops = kLogonOps;
    *mem = kLogonMem;
  }
}

// A hash of a random password, checked against when the user is unknown or
// locked, so that such a check takes as long as a real one.
const std::string& decoy_hash() {
  static const std::string h = [] {
    unsigned char pw[16];
    randombytes_buf(pw, sizeof pw);
    std::string r = password_hash(reinterpret_cast<const char*>(pw), sizeof pw);
    sodium_memzero(pw, sizeof pw);
    return r;
  }();
  return h;
}

}  // namespace

std::string password_hash(const char* password, std::size_t len) {
  init_sodium();
  unsigned long long ops;
  size_t mem;
  cost(&ops, &mem);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password, len, ops, mem) != 0) return {};
  return out;
}

bool password_verify(const std::string& hash, const char* password, std::size_t len) {
  init_sodium();
  if (hash.empty()) {
    const std::string& d = decoy_hash();
    if (!d.empty()) {
      int ignored = crypto_pwhash_str_verify(d.c_str(), password, len);
      (void)ignored;
    }
    return false;
  }
  return crypto_pwhash_str_verify(hash.c_str(), password, len) == 0;
}

}  // namespace vdb
