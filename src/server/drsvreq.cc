// The policy requests of a serving server (see drsv.h, drsvreq): index,
// sync, optimize, drop, query and test sent through the dispatcher.
//
// A request is the command of the same name: its arguments are the words
// that follow the command word on a command line (the operands, then the
// command's own options with their values), read by the program's own
// parser and run by the program's own routines (drsvrun), so a request
// does what the command does, and fails as it fails.
//
// Rights: a request runs with the rights of the user who sent it (the
// database fills in the message's user from the sending session).  A
// request of the server's own user runs in the server's session.  Any
// other user's runs in a session of that user opened for the request and
// closed after it (vcilogonas), which only an administrator's session may
// open: a server of a user who is no administrator refuses other users'
// requests with 11448.  In the user's session the commands check access
// as they always do: another user's policy answers as a missing one
// (50607) unless the sender is an administrator, and the tables a test
// request names are the sender's.
//
// Replies, in order: a query's result lines ("textkey|score", or the
// count with -count: what the command prints) as data pieces (105) of at
// most 1024 bytes; then a plain reply (101) with argument 1 "DONE" and
// argument 2 the warnings the request left (the documents an index or sync
// could not read, 51611), or an error reply (102) with the error stack in
// argument 1.  Progress and the messages of documents that could not be
// read go to the server's output stream.
//
// One analysis library serves the process (its state is process-wide):
// the server's own linguistic session is closed before a session of
// another user runs, that session's is closed with it, and the server's
// is opened again after it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "linguistic/kernel/drxf.h"
#include "platform/core/file.h"
#include "platform/db/vci.h"
#include "server/drsv.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drsv\\drsvreq";
constexpr std::size_t kEntryText = 255;  // bytes of one error entry's text, as drmerror takes them
// Bytes of results one drmdata call sends: whole pieces, within its 65535.
constexpr std::size_t kDataChunk = 65535 / kDrmPiece * kDrmPiece;
constexpr int kFurtherArgs = kDrmArgs - 1;  // arguments 2 to 10

// Reads arguments 2 to 10 of request `id` (dispatcher.get_args) into
// `args` after argument 1, up to the first NULL.  0; 1 with the
// database's error.
int further_args(KernelHandle* kh, std::int32_t id, std::vector<std::string>* args) {
  vci::CursorArea cda{};
  char values[kFurtherArgs][kDrmSlotSize + 1] = {};
  std::int16_t ind[kFurtherArgs];
  std::fill(std::begin(ind), std::end(ind), static_cast<std::int16_t>(-1));
  int rc = VOPEN(&cda, kh->connection);
  const bool open = rc == 0;
  if (rc == 0)
    rc = VPARSE(&cda,
                "BEGIN dispatcher.get_args(:id, :a2, :a3, :a4, :a5, :a6, :a7, :a8, :a9, :a10); "
                "EXCEPTION when dr_def.kestrel_error then drue.raise; END;");
  if (rc == 0) rc = VBNDRV(&cda, ":id", -1, &id, sizeof id, vci::kExtInteger);
  for (int i = 0; rc == 0 && i < kFurtherArgs; ++i) {
    const std::string name = ":a" + std::to_string(i + 2);
    rc = VBNDRV(&cda, name.c_str(), -1, values[i], sizeof values[i], vci::kExtString, -1, &ind[i]);
  }
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (open) VCLOSE(&cda);
  if (rc != 0) return druedb(kh, rc);
  for (int i = 0; i < kFurtherArgs && ind[i] != -1; ++i) args->emplace_back(values[i]);
  return 0;
}

// The texts of the error stack of `kh`, each followed by "\n", as many
// whole entries as fit a reply's slot (as drmerror writes them).
std::string stack_text(KernelHandle* kh) {
  std::string text;
  const int n = druecount(kh);
  for (int i = 1; i <= n; ++i) {
    char entry[kEntryText + 1];
    if (druetext(kh, i, entry, sizeof entry) != 0) continue;
    if (text.size() + std::strlen(entry) + 1 >= kDrmSlotSize) break;
    text += entry;
    text += '\n';
  }
  return text;
}

// A session of the user who sent a request, for the request's length: a
// kernel handle of its own, logged on as that user through the server's
// session (vcilogonas), with its dictionary cache.  Its messages go to the
// server's output stream.
class UserSession {
 public:
  UserSession() = default;
  ~UserSession() { close(); }
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;

  // Opens it for `user` beside the server's handle `server`.  0; 1 with
  // the error pushed on the server's stack (the handle or the logon could
  // not be had) or on the session's own (its dictionary cache).
  int open(KernelHandle* server, const char* user) {
    // The note of an unset NLS_LANG, which the handle's making prints, was
    // the server's own at its start: it is not repeated at every request.
    plat::FileService& fs = plat::file_service();
    quiet_ = fs.open(plat::kFileModeWrite, 0, 0, 0, 0, "nl");
    plat::FileName* sink = quiet_ != nullptr ? fs.file_name(nullptr, "/dev/null") : nullptr;
    const bool attached = sink != nullptr && fs.attach(quiet_, sink) == 0;
    if (sink != nullptr) fs.release(sink);
    if (!attached || dracncreate(&kh_, quiet_) != 0)
      return druepushint(server, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__, {plat::arg_text(user)});
    kh_->out = server->out;
    kh_->trace = server->trace;
    kh_->user_dict_flag = server->user_dict_flag;
    if (vcilogonas(server->connection, &kh_->lda, user) != 0) return druedb(server, kh_->lda.return_code);
    kh_->connection = &kh_->lda;
    kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(&kh_->lda));
    return drdmcreate(kh_);
  }

  // The session's kernel handle; null before open.
  KernelHandle* handle() const { return kh_; }

 private:
  void close() {
    if (kh_ != nullptr) {
      // The linguistic session, when the request opened one: the handle's
      // destruction does not release it.
      if (kh_->ling_session != nullptr) drxfclose(kh_);
      if (kh_->connection != nullptr) {
        drdmfree(kh_);
        vcilogoff(&kh_->lda);
        kh_->connection = nullptr;
      }
      dracndestroy(&kh_);
    }
    if (quiet_ != nullptr) plat::file_service().close(quiet_);
    quiet_ = nullptr;
  }

  KernelHandle* kh_ = nullptr;   // the request's kernel handle
  plat::File* quiet_ = nullptr;  // where the notes of its making go
};

// Sends `results` as data pieces, then the plain reply "DONE" with the
// warnings `warnings` (NULL when none).  0; 1 when the dispatcher failed.
int done(KernelHandle* kh, const DrmMessage* msg, DrmMessage* reply, const std::string& results,
         const std::string& warnings) {
  for (std::size_t at = 0; at < results.size();) {
    const std::size_t n = std::min(kDataChunk, results.size() - at);
    if (drmdata(kh, msg, results.data() + at, n) != 0) return 1;
    at += n;
  }
  drmhead(kh, msg, reply);
  drmsettext(kh, reply, 0, "DONE");
  drmsettext(kh, reply, 1, warnings.c_str());
  return drmreply(kh, reply);
}

// Sends the error reply with `errors` (never NULL, as drmerror's) in
// argument 1.  0; 1 when the dispatcher failed.
int failed(KernelHandle* kh, const DrmMessage* msg, DrmMessage* reply, const std::string& errors) {
  drmhead(kh, msg, reply);
  drmsettext(kh, reply, 0, errors.empty() ? "\n" : errors.c_str());
  reply->command = kDrmError;
  return drmsend(kh, reply);
}

// Runs `run` in a session of `user` opened for it, and replies.  0; 1
// when the dispatcher failed.
int as_user(KernelHandle* kh, const DrmMessage* msg, DrmMessage* reply, DrsvRun* run, const std::string& user,
            const std::string& results) {
  UserSession session;
  if (session.open(kh, user.c_str()) != 0) {
    KernelHandle* opened = session.handle();
    return failed(kh, msg, reply, stack_text(kh) + (opened != nullptr ? stack_text(opened) : std::string()));
  }
  KernelHandle* as = session.handle();
  if (drsvrun(as, run) != 0) return failed(kh, msg, reply, stack_text(as));
  return done(kh, msg, reply, results, stack_text(as));
}

}  // namespace

int drsvreq(KernelHandle* kh, const DrsvRun* server, const DrmMessage* msg, const char* word) {
  // The reply and the run record (large) live in the request heap.
  auto* reply = static_cast<DrmMessage*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrmMessage), DRUM_HERE));
  auto* run = static_cast<DrsvRun*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrsvRun), DRUM_HERE));
  if (reply == nullptr || run == nullptr) return 1;
  const std::string user(msg->user.data, msg->user.indicator == 0 ? msg->user.length : 0);
  // The request as a command line's words: argument 1, then those after it.
  std::vector<std::string> args;
  if (msg->args[0].indicator == 0) args.emplace_back(msg->args[0].data, msg->args[0].length);
  if (!args.empty() && further_args(kh, msg->id, &args) != 0) return failed(kh, msg, reply, stack_text(kh));
  if (drsvrequestargs(kh, run, word, args) != 0) return failed(kh, msg, reply, stack_text(kh));
  std::snprintf(run->login, sizeof run->login, "%s", user.c_str());
  run->verbose = server->verbose;
  std::string results;
  run->results = &results;

  // The server's own user: the server's session.
  char own[kDrsvUserSize] = {};
  if (const int rc = vcisessionuser(kh->connection, own, sizeof own); rc != 0) {
    druedb(kh, rc);
    return failed(kh, msg, reply, stack_text(kh));
  }
  if (user == own) {
    if (drsvrun(kh, run) != 0) return failed(kh, msg, reply, stack_text(kh));
    return done(kh, msg, reply, results, stack_text(kh));
  }
  // Another user: a session of that user, which only an administrator's
  // server may open.
  bool admin = false;
  if (drepadmin(kh, &admin) != 0) return failed(kh, msg, reply, stack_text(kh));
  if (!admin) {
    druepush(kh, 0, static_cast<int>(DrsvError::kNotForUser), plat::kKindError,
             {plat::arg_text(kh->session_name), plat::arg_text(own), plat::arg_text(user.c_str())});
    return failed(kh, msg, reply, stack_text(kh));
  }
  // The analysis library is one per process: a linguistic session the
  // server's own requests opened (a theme lexer the server's session keeps
  // for its policies reads it) is closed before the sender's session may
  // open its own, and opened again once that one is closed.
  const bool reopen = kh->ling_session != nullptr;
  if (reopen && drxfclose(kh) != 0) return failed(kh, msg, reply, stack_text(kh));
  const int rc = as_user(kh, msg, reply, run, user, results);
  if (reopen) {
    // One that does not open again is told on the server's output; the
    // server's next theme request then fails with the lexer's error.
    DrxfInit init{kh, kh->session_heap};
    if (drxfinit(&init) != 0) {
      druepush(kh, 0, kDrxfErrNoSession, plat::kKindError);
      drueprint(kh);
    }
  }
  return rc;
}
