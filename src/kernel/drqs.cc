// The service-queue client: drqsqueue, drqsdone, drqserror, drqssrcdone,
// drqsrequeue, drqscallback (see drqs.h).
#include "kernel/drqs.h"

#include <cstring>
#include <memory>
#include <string>

#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drq\\drqs";

// Internal errors of the steps.
constexpr int kDrqsBind = 50802;
constexpr int kDrqsExecute = 50804;
constexpr int kDrqsClose = 50805;

// Texts bound by the queue calls: at most 1999 bytes and the terminator.
constexpr std::size_t kDrqsText = 2000;
// Size of the formatted callback block.
constexpr std::size_t kDrqsCallback = 88;

// How a call reports its open and parse failures.
enum class DrqsOpen { kWithText, kSevere };

// Binds of one call.
using Binder = bool (*)(vci::CursorArea* cda, void* arg);

// Opens, parses `sql`, binds, executes once, closes.  `failed` (may be
// null) is called after a failing execute has pushed the database's text,
// in place of 50804.
int runblock(KernelHandle* kh, const char* sql, DrqsOpen open, Binder bind, void* arg,
             void (*failed)(KernelHandle*, void*) = nullptr) {
  // Each call opens, runs and closes its own cursor; nothing is kept between calls.
  vci::CursorArea cda{};
  if (druoopn(&cda, kh->connection) != 0) {
    // kSevere pushes the open failure at kind severe without the database's text; kWithText pushes
    // it at kind error with the database's return code.
    if (open == DrqsOpen::kSevere) return druepushint(kh, 0, kDrgCursorOpen, plat::kKindSevere, kSrc, __LINE__);
    return druedbint(kh, kDrgCursorOpen, plat::kKindError, kSrc, __LINE__, cda.return_code);
  }
  int rc = 0;
  // Parse, bind and execute failures only set rc, so the cursor is still closed below.
  if (VPARSE(&cda, sql, -1, 0, 2) != 0) {
    rc = open == DrqsOpen::kSevere ? druepushint(kh, 0, kDrgCursorParse, plat::kKindSevere, kSrc, __LINE__)
                                   : druedbint(kh, kDrgCursorParse, plat::kKindError, kSrc, __LINE__, cda.return_code);
  } else if (!bind(&cda, arg)) {
    rc = druedbint(kh, kDrqsBind, plat::kKindError, kSrc, __LINE__, cda.return_code);
  } else if (VEXN(&cda, 1, 0) != 0) {
    // With a failed callback the database's text is pushed, the caller adds its own message in
    // place of 50804, and rc is set to 1 here.
    if (failed != nullptr) {
      druedb(kh, cda.return_code);
      failed(kh, arg);
      rc = 1;
    } else {
      rc = druedbint(kh, kDrqsExecute, plat::kKindError, kSrc, __LINE__, cda.return_code);
    }
  }
  // A close failure is reported only when every earlier step succeeded, so an earlier error is not
  // followed by 50805.
  if (druocls(&cda) != 0 && rc == 0) rc = druedbint(kh, kDrqsClose, plat::kKindError, kSrc, __LINE__, cda.return_code);
  return rc;
}

// A text cut at a whole character to at most 1999 bytes.
struct BoundText {
  char data[kDrqsText];  // the text, terminated
  std::int16_t ind;      // -1 for a null or empty text
  // Null and empty texts both give ind -1, so either is bound as NULL.
  void set(KernelHandle* kh, const char* text) {
    data[0] = '\0';
    if (text != nullptr) langcopy(kh->lang, data, sizeof data, text);
    ind = data[0] == '\0' ? -1 : 0;
  }
  bool bind(vci::CursorArea* cda, const char* name) {
    // Bound as a terminated string of the buffer's full 2000 bytes, with the indicator.
    return VBNDRV(cda, name, -1, data, static_cast<std::int32_t>(sizeof data), vci::kExtString, -1, &ind) == 0;
  }
};

// True when `name` is a plain identifier (no owner, no quotes).
bool plainidentifier(const char* name) {
  // svctype is spliced into the SQL text after "svcq.", so a leading quote or any dot is refused
  // before drudisname checks the rest.
  return name != nullptr && name[0] != '"' && std::strchr(name, '.') == nullptr && drudisname(name);
}

}  // namespace

int drqsqueue(KernelHandle* kh, const char* svctype, std::int32_t priority, const char* status, const char* errors,
              const char* const params[kDrqsParams]) {
  if (!plainidentifier(svctype))
    return druepush(kh, 0, kDrqsBadServiceType, plat::kKindError, {plat::arg_text(svctype != nullptr ? svctype : "")});
  struct Queue {
    std::int32_t priority;          // :priority
    char status[2];                 // :status, one character
    std::int16_t status_ind;        // its indicator
    BoundText errors;               // :errors
    BoundText params[kDrqsParams];  // :par1 .. :par10
    bool given[kDrqsParams];        // which parameters are named
  };
  // On the heap: eleven 2000-byte texts make Queue over 22 KB.
  auto q = std::make_unique<Queue>();
  q->priority = priority;
  // Only the first character of status is bound; a null or empty status binds NULL.
  q->status[0] = status != nullptr ? status[0] : '\0';
  q->status[1] = '\0';
  q->status_ind = q->status[0] == '\0' ? -1 : 0;
  q->errors.set(kh, errors);
  std::string sql = "DECLARE ls number; BEGIN svcq.queue(svctype=>svcq.";
  sql += svctype;
  sql += ",priority=>:priority,svcno=>ls,do_commit=>TRUE,";
  // Only named parameters enter the call text: params[0] and params[2] set give
  // "par1=>:par1,par3=>:par3,".
  for (int i = 0; i < kDrqsParams; ++i) {
    q->given[i] = params != nullptr && params[i] != nullptr;
    if (!q->given[i]) continue;
    q->params[i].set(kh, params[i]);
    const std::string n = std::to_string(i + 1);
    sql += "par" + n + "=>:par" + n + ",";
  }
  sql += "errors=>:errors,status=>:status); END;";
  return runblock(
      kh, sql.c_str(), DrqsOpen::kWithText,
      [](vci::CursorArea* cda, void* arg) {
        static const char* const kNames[kDrqsParams] = {":par1", ":par2", ":par3", ":par4", ":par5",
                                                        ":par6", ":par7", ":par8", ":par9", ":par10"};
        Queue* qa = static_cast<Queue*>(arg);
        if (VBNDRV(cda, ":priority", -1, &qa->priority, 4, vci::kExtInteger) != 0) return false;
        // Binds follow given, so each placeholder written into sql is bound and no other.
        for (int i = 0; i < kDrqsParams; ++i)
          if (qa->given[i] && !qa->params[i].bind(cda, kNames[i])) return false;
        return VBNDRV(cda, ":status", -1, qa->status, 2, vci::kExtString, -1, &qa->status_ind) == 0 &&
               qa->errors.bind(cda, ":errors");
      },
      q.get());
}

int drqsdone(KernelHandle* kh) {
  // The handle's audit session id is bound in place.
  return runblock(
      kh, "BEGIN svcq.batch_done(:audsid); END;", DrqsOpen::kWithText,
      [](vci::CursorArea* cda, void* arg) { return VBNDRV(cda, ":audsid", -1, arg, 4, vci::kExtInteger) == 0; },
      &kh->audit_session_id);
}

int drqserror(KernelHandle* kh, std::int32_t svcno, const char* errors) {
  struct Error {
    std::int32_t svcno;  // :svcno
    BoundText errors;    // :errors
  };
  auto e = std::make_unique<Error>();
  e->svcno = svcno;
  e->errors.set(kh, errors);
  return runblock(
      kh, "BEGIN svcq.request_error(:svcno, :errors); END;", DrqsOpen::kWithText,
      [](vci::CursorArea* cda, void* arg) {
        Error* ea = static_cast<Error*>(arg);
        return VBNDRV(cda, ":svcno", -1, &ea->svcno, 4, vci::kExtInteger) == 0 && ea->errors.bind(cda, ":errors");
      },
      e.get());
}

// srcid is bound by address; the parameter outlives runblock, which executes and closes before
// returning.
int drqssrcdone(KernelHandle* kh, std::int32_t srcid) {
  return runblock(
      kh, "BEGIN srcq.batch_done(:src_id); EXCEPTION when dr_def.kestrel_error then drue.raise; END;",
      DrqsOpen::kSevere,
      [](vci::CursorArea* cda, void* arg) { return VBNDRV(cda, ":src_id", -1, arg, 4, vci::kExtInteger) == 0; },
      &srcid);
}

int drqsrequeue(KernelHandle* kh) {
  return runblock(
      kh, "BEGIN srcq.REQUEUE_BATCH(:sid); EXCEPTION when dr_def.kestrel_error then drue.raise; END;",
      DrqsOpen::kSevere,
      [](vci::CursorArea* cda, void* arg) { return VBNDRV(cda, ":sid", -1, arg, 4, vci::kExtInteger) == 0; },
      &kh->audit_session_id);
}

int drqscallback(KernelHandle* kh, int error, const char* proc, std::int32_t svcno, const char* text1,
                 const char* text2) {
  // With no procedure named nothing runs and the answer is 0.
  if (proc == nullptr || proc[0] == '\0') return 0;
  // The name is formatted into the block: only a plain [schema.]name.
  if (!drudisname(proc)) return druepush(kh, 0, kDrqsBadProcName, plat::kKindError, {plat::arg_text(proc)});
  char sql[kDrqsCallback];
  // error 0 selects the completion call with two arguments; any other value the error call with
  // one.
  const char* tmpl = error == 0 ? "BEGIN %s(:svcno, :arg1, :arg2); END;" : "BEGIN %s(:svcno, :arg1); END;";
  if (drufmt(kh->formatter, sql, sizeof sql, tmpl, {plat::arg_text(proc)}) < 0) {
    // Room for the name is the buffer minus the template without its %s, minus the terminator: the
    // 36-character completion template gives 88 - 36 + 1 = 53, the 29-character error template 60.
    const std::int32_t most = static_cast<std::int32_t>(kDrqsCallback - std::strlen(tmpl) + 1);
    return druepush(
        kh, 0, kDrqsProcNameLong, plat::kKindError,
        {plat::arg_text(proc), plat::arg_int(static_cast<std::int32_t>(std::strlen(proc))), plat::arg_int(most)});
  }
  struct Callback {
    std::int32_t svcno;  // :svcno
    const char* text1;   // :arg1
    const char* text2;   // :arg2
    bool completion;     // the completion call (else the error call)
    const char* proc;    // the procedure, for 11415
  } cb{svcno, text1 != nullptr ? text1 : "", text2 != nullptr ? text2 : "", error == 0, proc};
  return runblock(
      kh, sql, DrqsOpen::kWithText,
      [](vci::CursorArea* cda, void* arg) {
        Callback* c = static_cast<Callback*>(arg);
        // Terminated texts, bound with their length plus 2.
        if (VBNDRV(cda, ":svcno", -1, &c->svcno, 4, vci::kExtInteger) != 0 ||
            VBNDRV(cda, ":arg1", -1, const_cast<char*>(c->text1), static_cast<std::int32_t>(std::strlen(c->text1)) + 2,
                   vci::kExtString) != 0)
          return false;
        // The error call has no :arg2, so it is bound only for the completion call.
        return !c->completion || VBNDRV(cda, ":arg2", -1, const_cast<char*>(c->text2),
                                        static_cast<std::int32_t>(std::strlen(c->text2)) + 2, vci::kExtString) == 0;
      },
      &cb,
      [](KernelHandle* h, void* arg) {
        Callback* c = static_cast<Callback*>(arg);
        // Pushed after the database's text; runblock then answers 1.
        druepush(h, 0, kDrqsUserProcFailed, plat::kKindError,
                 {plat::arg_text(c->completion ? "completion" : "error"), plat::arg_text(c->proc)});
      });
}
