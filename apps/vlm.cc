// vlm: the tool of the people who run the database.
//
//   vlm create FILE                  creates a database file with its bootstrap schema
//                                    and the concept senses of the linguistic data image
//   vlm adduser FILE NAME [--admin]  adds a user; the password is the first line of stdin
//   vlm sql [-header] USER/PASSWORD[@FILE]
//                                    runs statements from stdin through the call interface
//   vlm --help                       the usage on standard output
//
// `vlm sql` reads statements ended by ';' (several may stand on one line
// and run in turn; a ';' inside a quoted text or name, or after "--" on its
// line, ends nothing), or, for a procedural block (BEGIN / DECLARE), by a
// line holding only '/'.  Each
// fetched row prints as its column values joined by '|' (NULL as an empty
// field), after a line of the column names with -header; a failing
// statement's message goes to standard error and the run goes on.  The exit status is 0 when every statement succeeded, else 1.
// A statement holding CONTAINS, SCORE or HANDLE (found with the kernel's
// SQL scanner) is first rewritten by the kernel on the same session
// (drepsqlx: one shared result table, its text queries run at once), the
// rewritten statement runs like any other, and the kernel then releases it
// (drepsqlfin: result tables and registry rows); a failing rewrite prints
// the kernel's error stack.  The rewrite commits: a transaction the
// session had open is committed with it, and a warning says so.
// Passwords are never taken from arguments except in the connect text of
// `vlm sql`, which is the system's own logon form.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drzgt.h"
#include "kernel/kernel_handle.h"
#include "linguistic/atadb.h"
#include "linguistic/atdat.h"
#include "platform/core/file.h"
#include "platform/core/root.h"
#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "query/drepq.h"

namespace {

constexpr const char* kUsage =
    "usage: vlm create FILE\n"
    "       vlm adduser FILE NAME [--admin]   (password: first line of standard input)\n"
    "       vlm sql [-header] USER/PASSWORD[@FILE]   (statements: standard input)\n"
    "\n"
    "  create    makes a database file with its bootstrap schema and fills\n"
    "            AT$LN_sense from the linguistic data image when one is found\n"
    "            (VLM_VDO_DATA, else %ZYN73%/admin, else the build's); refuses a\n"
    "            file that exists\n"
    "  adduser   adds user NAME; --admin makes an administrator, who may use\n"
    "            every user's policies and store shared queries (default: a plain\n"
    "            user, who reaches only its own)\n"
    "  sql       runs the statements on standard input in turn, each ended by\n"
    "            ';' (several may share a line), a block (BEGIN or DECLARE) by a\n"
    "            line holding only '/'; rows print as values joined by '|';\n"
    "            -header prints each query's column names first (default: off)\n"
    "\n"
    "A connect text is USER/PASSWORD@FILE: the user, its password and the\n"
    "database file.  Without @FILE the file named by VLM_DATABASE is used, else\n"
    "velmor.db in the current directory.  VLM_PWHASH_COST sets the cost of the\n"
    "password hash adduser makes, which every logon of the user pays: unset, a\n"
    "few milliseconds (4 MiB); interactive, moderate or sensitive for slower\n"
    "ones.\n";

// The usage after a wrong command line: standard error, exit 2.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void report(vci::LogonArea* lda, int code) {
  char buf[1024];
  vcimsgtext(lda, static_cast<int16_t>(code), buf, sizeof buf);
  std::fprintf(stderr, "%s\n", buf);
}

// True when `s` holds nothing but white space and "--" comments.
bool blank(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) continue;
    if (s[i] != '-' || i + 1 >= s.size() || s[i + 1] != '-') return false;
    i = s.find('\n', i);
    if (i == std::string::npos) return true;
  }
  return true;
}

// First significant word of a statement, upper case.
std::string first_word(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  std::string w;
  while (i < s.size() && vdb::ascii_alpha(static_cast<unsigned char>(s[i]))) w += vdb::ascii_upper(s[i++]);
  return w;
}

// Runs one statement; prints its rows, after a line of its column names
// when `header` is set and it is a query.  Answers its return code.
int run(vci::LogonArea* lda, const std::string& sql, bool header) {
  vci::CursorArea cda;
  int rc = VOPEN(&cda, lda);
  if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
  std::vector<std::vector<char>> bufs;
  std::vector<int16_t> inds;
  std::vector<uint16_t> codes;
  std::string names;
  if (rc == 0) {
    for (int pos = 1;; ++pos) {
      int32_t size = 0;
      int16_t type = 0;
      char name[64];
      int32_t name_len = sizeof name;
      if (VDESCR(&cda, pos, &size, &type, name, &name_len) != 0) break;
      bufs.emplace_back(type == 8 || type == 24 ? (1u << 20) + 1 : 8001);
      if (pos > 1) names += '|';
      names.append(name, static_cast<size_t>(std::clamp<int32_t>(name_len, 0, static_cast<int32_t>(sizeof name))));
    }
    inds.resize(bufs.size());
    codes.resize(bufs.size());
    for (size_t i = 0; i < bufs.size() && rc == 0; ++i)
      rc = VDEFIN(&cda, static_cast<int>(i) + 1, bufs[i].data(), static_cast<int32_t>(bufs[i].size()), 5, -1, &inds[i],
                  nullptr, -1, -1, nullptr, &codes[i]);
  }
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc == 0 && header && !bufs.empty()) std::printf("%s\n", names.c_str());
  if (rc == 0 && !bufs.empty()) {
    for (;;) {
      rc = VFETCH(&cda);
      if (rc != 0) break;
      std::string line;
      for (size_t i = 0; i < bufs.size(); ++i) {
        if (i) line += '|';
        if (inds[i] != -1) line += bufs[i].data();
      }
      std::printf("%s\n", line.c_str());
    }
    if (rc == 1403) rc = 0;
  }
  if (rc != 0) report(lda, rc);
  VCLOSE(&cda);
  return rc;
}

// The kernel on vlm's own session, made at the first statement that
// needs it: the statement rewrite of CONTAINS, SCORE and HANDLE.
class TextSql {
 public:
  explicit TextSql(vci::LogonArea* lda) : lda_(lda) {}
  ~TextSql() { close(); }

  // Frees the kernel (before the session logs off).
  void close() {
    if (kh_ == nullptr) return;
    if (cache_) drdmfree(kh_);
    kh_->connection = nullptr;
    dracndestroy(&kh_);
  }
  TextSql(const TextSql&) = delete;
  TextSql& operator=(const TextSql&) = delete;

  // True when the statement calls CONTAINS, SCORE or HANDLE.
  bool wanted(const std::string& sql) {
    // Only a statement that calls one of them makes the kernel.
    if (!calls(sql, "CONTAINS") && !calls(sql, "SCORE") && !calls(sql, "HANDLE")) return false;
    if (!ready()) return false;
    bool found = false;
    const int rc = drueframe(kh_, [&] {
      DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, sql.c_str(), static_cast<int>(sql.size()));
      for (int code = drzgtnext(kh_, s); code != kDrzgtTokEnd && !found; code = drzgtnext(kh_, s)) {
        if (code == kDrzgtTokIdent) code = drzgtkeyword(kh_, s);
        found = code == kTokContains || code == kTokHandle || code == kTokScore;
      }
      drzgtclose(kh_, &s);
      return 0;
    });
    drueclear(kh_);  // a text the scanner cannot read goes to the database as it is
    return rc == 0 && found;
  }

  // Rewrites, runs and releases the statement.  Its return code: 0, the
  // database's, or 1 after a failing rewrite (the stack printed).  The
  // rewrite commits the session's transaction (its result table and
  // registry rows are committed work): a transaction open before it is
  // committed with them, which is said on standard error.
  int run(const std::string& sql, bool header) {
    const std::int32_t session = static_cast<std::int32_t>(vcisessionid(lda_));
    const std::int32_t cursor = ++cursors_;
    std::vector<char> out(kOutSize);
    const bool open = vcitransaction(lda_) == 1;
    const int rewritten =
        drepsqlx(kh_, user_.c_str(), session, cursor, sql.c_str(), kShared, 1, out.data(), out.size());
    if (open && vcitransaction(lda_) == 0)
      std::fprintf(
          stderr,
          "vlm: warning: the open transaction was committed (a statement with CONTAINS, SCORE or HANDLE commits)\n");
    if (rewritten != 0) return failed();
    int rc = ::run(lda_, out.data(), header);
    if (drepsqlfin(kh_, user_.c_str(), session, cursor) != 0 && rc == 0) rc = failed();
    return rc;
  }

 private:
  static constexpr int kTokContains = 300;  // the scanner's keyword codes
  static constexpr int kTokHandle = 301;
  static constexpr int kTokScore = 302;
  static constexpr std::int32_t kShared = 1;  // one result table for the statement
  static constexpr std::size_t kOutSize = 32768;

  // True when `word` stands in `sql` as a name of its own followed by "("
  // (a first look; the scanner decides).
  static bool calls(const std::string& sql, const char* word) {
    auto name_char = [](char ch) {
      return vdb::ascii_alpha(static_cast<unsigned char>(ch)) || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$' ||
             ch == '#';
    };
    const std::size_t n = std::strlen(word);
    for (std::size_t at = 0; at + n <= sql.size(); ++at) {
      std::size_t i = 0;
      while (i < n && vdb::ascii_upper(sql[at + i]) == word[i]) ++i;
      if (i < n || (at > 0 && name_char(sql[at - 1]))) continue;
      std::size_t j = at + n;
      while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
      if (j < sql.size() && sql[j] == '(') return true;
    }
    return false;
  }

  // Makes the kernel once: the handle on vlm's session, the components,
  // the dictionary cache and the session user's name.
  bool ready() {
    if (kh_ != nullptr) return ok_;
    plat::platregister("vlm", {"lsf"});
    if (dracncreate(&kh_, plat::file_service().std_err()) != 0) {
      kh_ = nullptr;
      return false;
    }
    kh_->out = plat::file_service().std_err();
    kh_->connection = lda_;
    ok_ = drcregister() == 0 && drdmcreate(kh_) == 0;
    cache_ = ok_;
    if (ok_) ok_ = session_user();
    if (!ok_) failed();
    return ok_;
  }

  // The session user's name, as the database knows it.
  bool session_user() {
    vci::CursorArea cda;
    char name[64] = {};
    int rc = VOPEN(&cda, lda_);
    if (rc == 0) rc = VPARSE(&cda, "SELECT USER FROM DUAL", -1, 0, 2);
    if (rc == 0) rc = VDEFIN(&cda, 1, name, sizeof name, 5, -1, nullptr, nullptr, -1, -1, nullptr, nullptr);
    if (rc == 0) rc = VEXN(&cda, 1, 0);
    if (rc == 0) rc = VFETCH(&cda);
    VCLOSE(&cda);
    user_ = name;
    return rc == 0;
  }

  // Prints and clears the kernel's error stack.  1.
  int failed() {
    drueprint(kh_);
    drueclear(kh_);
    return 1;
  }

  vci::LogonArea* lda_;         // vlm's session
  KernelHandle* kh_ = nullptr;  // the kernel, once made
  bool ok_ = false;             // the kernel is ready
  bool cache_ = false;          // the dictionary cache was made
  std::string user_;            // the session user
  std::int32_t cursors_ = 0;    // ids of the rewritten statements
};

// Runs one statement, through the rewrite when it calls CONTAINS, SCORE or
// HANDLE.
int run_any(vci::LogonArea* lda, TextSql& text, const std::string& sql, bool header) {
  if (text.wanted(sql)) return text.run(sql, header);
  return run(lda, sql, header);
}

int cmd_sql(const char* connect, bool header) {
  vci::LogonArea lda;
  vci::HostArea hda;
  int rc = vcilogon(&lda, &hda, connect, -1, 0, -1, -1);
  if (rc != 0) {
    report(&lda, rc);
    return 1;
  }
  bool all_ok = true;
  TextSql text(&lda);
  std::string stmt, line;
  bool block = false;
  char quote = 0;  // the quote of the text or name the statement is inside, 0 for none
  while (std::getline(std::cin, line)) {
    const size_t e = line.find_last_not_of(" \t\r");
    if (block) {
      if (e != std::string::npos && line[e] == '/' && line.find_first_not_of(" \t\r") == e) {
        if (run(&lda, stmt, header) != 0) all_ok = false;
        stmt.clear();
        block = false;
        continue;
      }
      stmt += line + "\n";
      continue;
    }
    // Statements end at each ';' outside quotes and comments: those of the
    // line run in turn, and what follows the last goes on to the next line.
    // A block may begin where a statement begins, also after another
    // statement on the same line; it runs to the '/' line.
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == 0 && blank(stmt) && (c == 'B' || c == 'b' || c == 'D' || c == 'd')) {
        const std::string w = first_word(line.substr(i));
        if (w == "BEGIN" || w == "DECLARE") {
          block = true;
          stmt += line.substr(i) + "\n";
          break;
        }
      }
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
        stmt += line.substr(i);  // a comment to the end of the line
        break;
      } else if (c == ';') {
        if (!blank(stmt) && run_any(&lda, text, stmt, header) != 0) all_ok = false;
        stmt.clear();
        continue;
      }
      stmt += c;
    }
    if (!block && !blank(stmt)) stmt += "\n";
    if (!block && blank(stmt)) stmt.clear();
  }
  if (stmt.find_first_not_of(" \t\r\n") != std::string::npos) {
    std::fprintf(stderr, "vlm: statement not ended at end of input\n");
    all_ok = false;
  }
  text.close();
  if (vcilogoff(&lda) != 0) {
    report(&lda, lda.return_code);
    all_ok = false;
  }
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return plat::stdout_written("vlm") ? 0 : 1;
  }
  if (cmd == "create" && argc == 3) {
    std::string detail;
    int rc = vdb::admin_create_database(argv[2], &detail, [](vci::LogonArea* lda) { return ataldLoad(lda); });
    atdatRelease();
    if (rc != 0) {
      std::fprintf(stderr, "%s\n", vdb::message_text(rc, detail).c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "adduser" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--admin") == 0))) {
    std::string pw;
    if (!std::getline(std::cin, pw)) {
      std::fprintf(stderr, "vlm: no password on standard input\n");
      return 1;
    }
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    std::string detail;
    int rc = vdb::admin_add_user(argv[2], argv[3], pw.data(), pw.size(), argc == 5, &detail);
    std::fill(pw.begin(), pw.end(), '\0');
    if (rc != 0) {
      std::fprintf(stderr, "%s\n", vdb::message_text(rc, detail).c_str());
      return 1;
    }
    return 0;
  }
  const bool header = cmd == "sql" && argc == 4 && std::strcmp(argv[2], "-header") == 0;
  if (cmd == "sql" && (argc == 3 || header)) {
    // Take the connect text out of the argument list at once, so that it
    // lingers neither there nor in the process list; wipe our copy after use.
    char* text = argv[argc - 1];
    std::vector<char> connect(text, text + std::strlen(text) + 1);
    std::memset(text, 0, std::strlen(text));
    int rc = cmd_sql(connect.data(), header);
    std::fill(connect.begin(), connect.end(), '\0');
    // Rows that never reached standard output fail the run.
    if (!plat::stdout_written("vlm")) rc = 1;
    return rc;
  }
  return usage();
}
