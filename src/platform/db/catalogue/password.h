// Password hashing for the users of the database: salted, slow hashes only.
//
// Passwords are stored as libsodium Argon2id strings (crypto_pwhash_str),
// never in the clear.  The cost is a setting: VLM_PWHASH_COST unset (or
// any other value) gives the logon cost, 2 passes over 4 MiB (a few
// milliseconds: each run of a program logs on once, and the file's own
// readers need no logon at all); "interactive" (64 MiB), "moderate" or
// "sensitive" give libsodium's slower limits.  A hash records its own
// cost, so changing the setting never invalidates stored passwords.
#pragma once

#include <cstddef>
#include <string>

namespace vdb {

// Hashes `len` bytes of `password` into an encoded Argon2id string; empty
// on failure (out of memory).
std::string password_hash(const char* password, std::size_t len);

// True when `password` matches `hash`.  An empty hash (a locked account)
// never matches, and costs as much as a real check, so that an unknown
// user and a wrong password cannot be told apart by time.
bool password_verify(const std::string& hash, const char* password, std::size_t len);

}  // namespace vdb
