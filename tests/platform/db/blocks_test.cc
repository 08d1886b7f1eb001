// The block recogniser: every procedural block the system sends, as the
// kernel formats it (sample names in the formatted parts), with the plan it
// must give; then the blocks it must refuse, among them names and values
// that try to smuggle statements in.
#include "platform/db/blocks/blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel_block_texts.h"

namespace {

using dbtest::callback_block;
using dbtest::clear_query_block;
using dbtest::drop_query_block;
using dbtest::kInstallCallbackBlock;
using dbtest::kLinkUserBlock;
using dbtest::purge_queries_block;
using dbtest::release_block;
using dbtest::remote_policy_block;
using dbtest::reserve_block;

std::string describe_arg(const vdb::BlockArg& a) {
  std::string v;
  switch (a.kind) {
    case vdb::ArgKind::kBind: v = ":" + a.text; break;
    case vdb::ArgKind::kString: v = "'" + a.text + "'"; break;
    default: v = a.text;
  }
  return a.param.empty() ? v : a.param + "=>" + v;
}

// The plan in one line: "[declare L T | ]step; step[ | raise | err:B]" for
// call blocks, "template <name> n=<hole> ..." for templates.
std::string describe(const vdb::BlockPlan& p) {
  std::string out;
  if (p.templ != vdb::BlockTemplate::kNone) {
    out = std::string("template ") + vdb::block_template_name(p.templ);
    for (const vdb::BlockHole& h : p.holes) {
      out += " " + std::to_string(h.number) + "=";
      if (h.kind == vdb::HoleKind::kConditions) {
        out += "[";
        for (size_t i = 0; i < h.conditions.size(); ++i)
          out += (i ? " AND " : "") + h.conditions[i].column + "=" + describe_arg(h.conditions[i].value);
        out += "]";
      } else {
        for (size_t i = 0; i < h.names.size(); ++i) out += (i ? "," : "") + h.names[i].joined();
      }
      if (!h.identifier_shaped) out += "(!)";
    }
    return out;
  }
  for (const vdb::BlockLocal& l : p.locals) out += "declare " + l.name + " " + l.type + " | ";
  for (size_t k = 0; k < p.steps.size(); ++k) {
    const vdb::BlockStep& s = p.steps[k];
    if (k) out += "; ";
    if (!s.out_bind.empty()) out += ":" + s.out_bind + " := ";
    switch (s.kind) {
      case vdb::StepKind::kCall:
        out += s.routine_name();
        if (s.parenthesised) {
          out += "(";
          for (size_t i = 0; i < s.args.size(); ++i) out += (i ? ", " : "") + describe_arg(s.args[i]);
          out += ")";
        }
        break;
      case vdb::StepKind::kAssignLocal: out += s.local + " := " + describe_arg(s.value); break;
      case vdb::StepKind::kAssignBind: out += describe_arg(s.value); break;
      case vdb::StepKind::kBindToNumber: out += "TO_NUMBER(" + s.value.text + ")"; break;
    }
  }
  if (p.tail == vdb::ExceptionTail::kRaise) out += " | raise";
  if (p.tail == vdb::ExceptionTail::kErrorText) out += " | err:" + p.error_bind;
  return out;
}

struct Case {
  const char* what;      // what the block does
  std::string text;      // as the kernel sends it
  int code;              // expected answer
  const char* expected;  // describe() of the plan (when code is 0 or 2019)
};

const char kRaise[] = " EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";
const char kErrTail[] =
    "exception when dr_def.kestrel_error then :err := drue.get_stack; when others then "
    "drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;";

TEST(Blocks, EveryBlockTheSystemSends) {
  const Case cases[] = {
      {"preferences of a policy",
       "  begin drdinte.get_preferences(:cid, :prids);  exception when dr_def.kestrel_error then drue.raise; end;", 0,
       "DRDINTE.GET_PREFERENCES(:CID, :PRIDS) | raise"},
      {"preference details",
       " begin       drdinte.get_pref_details(:prid, :prname, :clid, :obid);  exception       when "
       "dr_def.kestrel_error then drue.raise;  end;",
       0, "DRDINTE.GET_PREF_DETAILS(:PRID, :PRNAME, :CLID, :OBID) | raise"},
      {"policy id of a column",
       " begin       dr_utl.get_policy_id(:colspec, :cid);  exception       when dr_def.kestrel_error then "
       "drue.raise;  end;",
       0, "DR_UTL.GET_POLICY_ID(:COLSPEC, :CID) | raise"},
      {"dispatcher reply",
       "BEGIN   dispatcher.reply(:address, :id, :command,    :arg1, :arg2, :arg3, :arg4, :arg5,    :arg6, :arg7, "
       ":arg8, :arg9, :arg10); END;",
       0,
       "DISPATCHER.REPLY(:ADDRESS, :ID, :COMMAND, :ARG1, :ARG2, :ARG3, :ARG4, :ARG5, :ARG6, :ARG7, :ARG8, :ARG9, "
       ":ARG10)"},
      {"out-of-band message",
       "BEGIN     :ret := dispatcher.get_oob(   :id, :return_address, :user, :command, :arg1 ); EXCEPTION   when "
       "dr_def.kestrel_error then drue.raise; END;",
       0, ":RET := DISPATCHER.GET_OOB(:ID, :RETURN_ADDRESS, :USER, :COMMAND, :ARG1) | raise"},
      {"register server", "BEGIN draserm.add(:person_mask, :name, :addr, :audsid); END;", 0,
       "DRASERM.ADD(:PERSON_MASK, :NAME, :ADDR, :AUDSID)"},
      {"server status", "BEGIN draserm.upd(:name, :status, :person_mask, :idle_time); END;", 0,
       "DRASERM.UPD(:NAME, :STATUS, :PERSON_MASK, :IDLE_TIME)"},
      {"unregister server", "BEGIN draserm.del(:name); END;", 0, "DRASERM.DEL(:NAME)"},
      {"queue a service request",
       "DECLARE ls number; BEGIN svcq.queue(svctype=>svcq.INDEX_SVC,priority=>:priority,svcno=>ls,do_commit=>TRUE,"
       "par1=>:par1,par2=>:par2,errors=>:errors,status=>:status); END;",
       0,
       "declare LS NUMBER | SVCQ.QUEUE(SVCTYPE=>SVCQ.INDEX_SVC, PRIORITY=>:PRIORITY, SVCNO=>LS, DO_COMMIT=>TRUE, "
       "PAR1=>:PAR1, PAR2=>:PAR2, ERRORS=>:ERRORS, STATUS=>:STATUS)"},
      {"service batch done", "BEGIN svcq.batch_done(:audsid); END;", 0, "SVCQ.BATCH_DONE(:AUDSID)"},
      {"service request error", "BEGIN svcq.request_error(:svcno, :errors); END;", 0,
       "SVCQ.REQUEST_ERROR(:SVCNO, :ERRORS)"},
      {"source batch done", "BEGIN srcq.batch_done(:src_id); EXCEPTION when dr_def.kestrel_error then drue.raise; END;",
       0, "SRCQ.BATCH_DONE(:SRC_ID) | raise"},
      {"requeue a source batch",
       "BEGIN srcq.REQUEUE_BATCH(:sid); EXCEPTION when dr_def.kestrel_error then drue.raise; END;", 0,
       "SRCQ.REQUEUE_BATCH(:SID) | raise"},
      {"user's completion procedure", "BEGIN scott.index_done(:svcno, :arg1, :arg2); END;", 0,
       "template user completion procedure 1=SCOTT.INDEX_DONE"},
      {"user's error procedure", "BEGIN index_failed(:svcno, :arg1); END;", 0,
       "template user error procedure 1=INDEX_FAILED"},
      {"create thesaurus", "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;", 0,
       ":THES_ID := ZYNSYS.ZYN_THS.CREATE_THESAURUS(:THES_NAME)"},
      {"create phrase", "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;", 0,
       ":PHID := ZYNSYS.ZYN_THS.CREATE_PHRASE(:THESID, :PHR, :REL, :ID)"},
      {"dump thesaurus", "BEGIN zynsys.zyn_ths.dump_thesaurus(:thes_name); END;", 0,
       "ZYNSYS.ZYN_THS.DUMP_THESAURUS(:THES_NAME)"},
      {"next dump line", "BEGIN :line := ZYNSYS.ZYN_THS.next_dump_line; END;", 0,
       ":LINE := ZYNSYS.ZYN_THS.NEXT_DUMP_LINE"},
      {"install the callback", kInstallCallbackBlock, 0, "template install callback"},
      {"callback insert", callback_block("RIVERA", "TEXTKEY,TEXTKEY2", "TEXTKEY,TEXTKEY2"), 0,
       "template callback insert 1=RIVERA 2=TEXTKEY,TEXTKEY2"},
      {"drop a stored query", drop_query_block("RIVERA.DR_00042_SQR"), 0,
       "template drop stored query 2=QUERY_NAME 3=SESSION_ID 4=RIVERA.DR_00042_SQR 5=QUERY_NAME 6=SESSION_ID"},
      {"clear a stored query", clear_query_block("RIVERA.DR_00042_SQR"), 0,
       "template clear stored query 1=RIVERA.DR_00042_SQR 2=QUERY_NAME 3=SESSION_ID 5=QUERY_NAME 6=SESSION_ID "
       "7=HWMARK"},
      {"purge stored queries", purge_queries_block("RIVERA.DR_00042_SQR"), 0,
       "template purge stored queries 1=RIVERA.DR_00042_SQR 2=SESSION_ID 4=SESSION_ID"},
      {"reserve document ids", reserve_block("RIVERA.DR_00042_LST"), 0,
       "template reserve document ids 1=RIVERA.DR_00042_LST"},
      {"may the user execute", "begin :res:=zyn_access.can_execute('RIVERA','MYFUNC'); end;", 0,
       ":RES := ZYN_ACCESS.CAN_EXECUTE('RIVERA', 'MYFUNC')"},
      {"thesaurus word", "begin :res := zyn_THS.SYN(:err, 'cat'); end;", 0, ":RES := ZYN_THS.SYN(:ERR, 'cat')"},
      {"thesaurus phrase", "begin :res := zyn_THS.NTG(:err, 'hot dog', 'x'); end;", 0,
       ":RES := ZYN_THS.NTG(:ERR, 'hot dog', 'x')"},
      {"user query function", "begin :res := MYFUNC('p1', 'p2 p3'); end;", 0, ":RES := MYFUNC('p1', 'p2 p3')"},
      {"user query function without parameters", "begin :res := rivera.myfunc; end;", 0, ":RES := RIVERA.MYFUNC"},
      {"allocate result table",
       "BEGIN   dr_rtm.allocate(:session_id, :table_type, :tablename, :textkey_count);" + std::string(kRaise), 0,
       "DR_RTM.ALLOCATE(:SESSION_ID, :TABLE_TYPE, :TABLENAME, :TEXTKEY_COUNT) | raise"},
      {"deallocate result table", "BEGIN   dr_rtm.deallocate(:tablename);" + std::string(kRaise), 0,
       "DR_RTM.DEALLOCATE(:TABLENAME) | raise"},
      {"recover result tables", "BEGIN   dr_rtm.recover;" + std::string(kRaise), 0, "DR_RTM.RECOVER | raise"},
      {"release result tables of a query", release_block("WHERE con_session = 17 AND con_queryid = 3 "), 0,
       "template release result tables 1=[CON_SESSION=17 AND CON_QUERYID=3]"},
      {"release result tables of a user", release_block("WHERE con_username = 'RIVERA' AND con_session = -17 "), 0,
       "template release result tables 1=[CON_USERNAME='RIVERA' AND CON_SESSION=-17]"},
      {"release every result table", release_block(""), 0, "template release result tables 1=[]"},
      {"resolve a policy",
       "BEGIN DR_REWRITE.RESOLVE_POLICY(:usrnam,:schnam,:tabnam,:colnam,:dblink, :pol_id,:polnam,:poltxk);END;", 0,
       "DR_REWRITE.RESOLVE_POLICY(:USRNAM, :SCHNAM, :TABNAM, :COLNAM, :DBLINK, :POL_ID, :POLNAM, :POLTXK)"},
      {"user of a database link", kLinkUserBlock, 2019, "template resolve link user"},
      {"policy over a database link", remote_policy_block("RIVERA"), 2019,
       "template resolve remote policy 1=RIVERA 2=REMOTE.WORLD"},
      {"structured view",
       "begin dr_rtm.allocate(:sid,'STRUCT_VIEW',:vname,1,:query); :err := '';" + std::string(kErrTail), 0,
       "DR_RTM.ALLOCATE(:SID, 'STRUCT_VIEW', :VNAME, 1, :QUERY); :ERR := NULL | err:ERR"},
      {"drop structured view", "begin dr_rtm.deallocate(:vname); :err := drue.get_stack;" + std::string(kErrTail), 0,
       "DR_RTM.DEALLOCATE(:VNAME); :ERR := DRUE.GET_STACK | err:ERR"},
      {"convert case", "begin zyn_uda.convert_case(:1); end;", 0, "ZYN_UDA.CONVERT_CASE(:1)"},
  };
  for (const Case& c : cases) {
    vdb::BlockPlan plan;
    std::string detail;
    int rc = vdb::parse_block(c.text, &plan, &detail);
    EXPECT_EQ(rc, c.code) << c.what << ": " << detail;
    EXPECT_EQ(describe(plan), c.expected) << c.what;
  }
}

// The plan lists every bind the host must supply, first use first.
TEST(Blocks, BindsOfABlock) {
  vdb::BlockPlan plan;
  std::string detail;
  ASSERT_EQ(vdb::parse_block("begin dr_rtm.deallocate(:vname); :err := drue.get_stack;" + std::string(kErrTail), &plan,
                             &detail),
            0);
  EXPECT_EQ(plan.binds, (std::vector<std::string>{"VNAME", "ERR"}));
  EXPECT_EQ(plan.steps[0].package(), "DR_RTM");
  EXPECT_EQ(plan.steps[0].routine(), "DEALLOCATE");
  // Inside a string, ":a1" is text, not a bind of the block.
  ASSERT_EQ(vdb::parse_block(callback_block("RIVERA", "TEXTKEY", "TEXTKEY"), &plan, &detail), 0);
  EXPECT_EQ(plan.binds, (std::vector<std::string>{"ID", "RES", "SRC"}));
  EXPECT_EQ(plan.hole(2)->names.size(), 1u);
  EXPECT_EQ(plan.hole(2)->text, "TEXTKEY");
}

// Templates are matched on words, not layout: case and white space outside
// strings do not matter; strings must be exact; quoted names keep their case.
TEST(Blocks, TemplatesIgnoreLayout) {
  vdb::BlockPlan plan;
  std::string detail;
  ASSERT_EQ(vdb::parse_block("declare N NUMBER ; begin\n SELECT COUNT ( * ) INTO n FROM DBA_OBJECTS WHERE OWNER = "
                             ":USRNAM AND OBJECT_NAME = 'DR$CALLBACK' AND OBJECT_TYPE = 'PROCEDURE' ;\n IF N = 0 "
                             "THEN dr_utl.install_callback ( :usrnam ) ; END IF ; END ;",
                             &plan, &detail),
            0)
      << detail;
  EXPECT_EQ(plan.templ, vdb::BlockTemplate::kInstallCallback);
  EXPECT_EQ(plan.binds, (std::vector<std::string>{"USRNAM"}));
  EXPECT_EQ(vdb::parse_block("DECLARE n number;BEGIN select count(*) into n from dba_objects where owner = :usrnam and "
                             "object_name = 'dr$callback' and object_type = 'PROCEDURE'; if n = 0 then "
                             "DR_UTL.INSTALL_CALLBACK(:usrnam); end if;END;",
                             &plan, &detail),
            6550);
  ASSERT_EQ(
      vdb::parse_block(reserve_block("\"Rivera\".DR_00042_LST", "\"Rivera\".dr_00042_lst", "\"Rivera\".DR_00042_LST"),
                       &plan, &detail),
      0)
      << detail;
  EXPECT_EQ(plan.hole(1)->names[0].parts, (std::vector<std::string>{"Rivera", "DR_00042_LST"}));
  EXPECT_TRUE(plan.hole(1)->identifier_shaped);
}

// String literals are values: doubled quotes are undone, nothing in them runs.
TEST(Blocks, StringsAreValues) {
  vdb::BlockPlan plan;
  std::string detail;
  ASSERT_EQ(vdb::parse_block("begin :res := zyn_THS.SYN(:err, 'o''brien''); drop table t; --'); end;", &plan, &detail),
            0);
  ASSERT_EQ(plan.steps.size(), 1u);
  ASSERT_EQ(plan.steps[0].args.size(), 2u);
  EXPECT_EQ(plan.steps[0].args[1].kind, vdb::ArgKind::kString);
  EXPECT_EQ(plan.steps[0].args[1].text, "o'brien'); drop table t; --");
}

TEST(Blocks, Refusals) {
  const Case kRefused[] = {
      {"a statement formatted into the id list table",
       reserve_block("x; drop table y", "x; drop table y", "x; drop table y"), 6550, ""},
      {"the id list table differing between its places", reserve_block("A.LST", "B.LST", "A.LST"), 6550, ""},
      {"a statement formatted into the callback's user", callback_block("x; drop table y", "TEXTKEY", "TEXTKEY"), 6550,
       ""},
      {"key columns that differ between their two places", callback_block("RIVERA", "TEXTKEY", "PASSWORD"), 6550, ""},
      {"a key column list with an expression", callback_block("RIVERA", "TEXTKEY", "(select 1)"), 6550, ""},
      {"a key column list with a qualified name", callback_block("RIVERA", "T.TEXTKEY", "T.TEXTKEY"), 6550, ""},
      {"a release condition with OR", release_block("WHERE con_username = 'X' OR 1 = 1 "), 6550, ""},
      {"a release condition with a subquery", release_block("WHERE con_session = (select 1) "), 6550, ""},
      {"a statement after the release condition", release_block("WHERE con_session = 17; drop table y"), 6550, ""},
      {"a statement formatted into a procedure name", "BEGIN x; drop table y(:svcno, :arg1); END;", 6550, ""},
      {"a second statement after a call", "begin :res := zyn_THS.SYN(:err, 'a'); delete from t; end;", 6550, ""},
      {"SQL in a call block", "BEGIN select 1 into :x from dual; END;", 6550, ""},
      {"an undeclared identifier", "BEGIN pkg.proc(undeclared); END;", 6550, ""},
      {"an unknown exception clause", "BEGIN pkg.proc(:a); EXCEPTION when others then null; END;", 6550, ""},
      {"an :err form with another bind",
       "begin pkg.proc(:a); exception when dr_def.kestrel_error then :msg := drue.get_stack; when others then "
       "drue.text_on_stack(sqlerrm); :msg := drue.get_stack;end;",
       6550, ""},
      {"no statement", "BEGIN END;", 6550, ""},
      {"a missing ';'", "begin pkg.proc(:a) end;", 6550, ""},
      {"text after END", "BEGIN pkg.proc(:a); END; BEGIN pkg.proc(:a); END;", 6550, ""},
      {"an unterminated string", "BEGIN pkg.proc('abc); END;", 6550, ""},
      {"an empty argument list", "BEGIN pkg.proc(); END;", 6550, ""},
      {"a four-part name", "BEGIN a.b.c.d(:x); END;", 6550, ""},
      {"an empty text", "", 6550, ""},
      {"plain SQL", "select * from dual", 6550, ""},
      {"a declaration of a cursor", "DECLARE c cursor; BEGIN pkg.proc(:a); END;", 6550, ""},
      {"a call over a database link", "begin pkg.proc@remote(:a); end;", 2019, ""},
  };
  for (const Case& c : kRefused) {
    vdb::BlockPlan plan;
    std::string detail;
    EXPECT_EQ(vdb::parse_block(c.text, &plan, &detail), c.code) << c.what;
    EXPECT_FALSE(detail.empty()) << c.what;
    if (c.code == 6550) {
      EXPECT_TRUE(plan.steps.empty() && plan.holes.empty()) << c.what;
    }
  }
}

// Locals, local assignments and TO_NUMBER of a local.
TEST(Blocks, LocalsAndAssignments) {
  vdb::BlockPlan plan;
  std::string detail;
  ASSERT_EQ(vdb::parse_block("DECLARE s varchar2(32); n number; BEGIN s := :a; pkg.get(s, n); s := 'x'; n := -5; "
                             ":b := TO_NUMBER(s); :c := 42; :d := s; :e := NULL; END;",
                             &plan, &detail),
            0)
      << detail;
  EXPECT_EQ(describe(plan),
            "declare S VARCHAR2(32) | declare N NUMBER | S := :A; PKG.GET(S, N); S := 'x'; N := -5; :B := "
            "TO_NUMBER(S); :C := 42; :D := S; :E := NULL");
}

TEST(Blocks, NormalForm) {
  EXPECT_EQ(vdb::normalise_block("  BEGIN\n  Foo.Bar( :X,'A  B', \"Q n\" ) ;END;  "),
            "begin foo.bar( :x,'A  B', \"Q n\" ) ;end;");
  EXPECT_EQ(vdb::normalise_block("begin\t/* note */ x;\nend;"), "begin x; end;");
}

}  // namespace
