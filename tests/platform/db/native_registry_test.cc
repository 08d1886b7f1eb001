// The block executor and the native routine registry, on a real SQLite
// database: a tiny test package whose routines run their SQL with binds
// through a session over an in-memory connection, and a host bind table
// that behaves like a cursor's (indicators, maximum lengths, array binds
// with a maximum and a current element count).
#include "platform/db/native/native_registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>

#include "kernel_block_texts.h"

namespace {

using vdb::int_value;
using vdb::text_value;
using vdb::Value;

// A statement of the test session: the SQL goes to SQLite as written.
class TestStatement : public vdb::NativeStatement {
 public:
  explicit TestStatement(sqlite3_stmt* st) : st_(st) {}
  ~TestStatement() override { sqlite3_finalize(st_); }

  int bind(std::string_view name, const Value& v, vdb::BackendError*) override {
    std::string want = ":" + std::string(name);
    for (int i = 1; i <= sqlite3_bind_parameter_count(st_); ++i) {
      if (!sqlite3_stricmp(sqlite3_bind_parameter_name(st_, i), want.c_str())) {
        switch (v.kind) {
          case Value::kNull: sqlite3_bind_null(st_, i); break;
          case Value::kInt: sqlite3_bind_int64(st_, i, v.i); break;
          case Value::kReal: sqlite3_bind_double(st_, i, v.d); break;
          default: sqlite3_bind_text(st_, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
        }
        return 0;
      }
    }
    return 1036;
  }
  int step(vdb::BackendError* err) override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return 0;
    if (rc == SQLITE_DONE) return 1403;
    err->detail = sqlite3_errmsg(sqlite3_db_handle(st_));
    return 600;
  }
  int column_count() const override { return sqlite3_column_count(st_); }
  Value column(int i) const override {
    switch (sqlite3_column_type(st_, i)) {
      case SQLITE_NULL: return {};
      case SQLITE_INTEGER: return int_value(sqlite3_column_int64(st_, i));
      default: return text_value(reinterpret_cast<const char*>(sqlite3_column_text(st_, i)));
    }
  }
  int64_t changes() const override { return sqlite3_changes(sqlite3_db_handle(st_)); }
  void reset() override { sqlite3_reset(st_); }

 private:
  sqlite3_stmt* st_;  // the prepared statement
};

// A session over one in-memory connection.
class TestSession : public vdb::NativeSession {
 public:
  TestSession() {
    sqlite3_open(":memory:", &db_);
    sqlite3_exec(db_, "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT)", nullptr, nullptr, nullptr);
  }
  ~TestSession() override { sqlite3_close(db_); }

  int prepare(std::string_view sql, std::unique_ptr<vdb::NativeStatement>* out, vdb::BackendError* err) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, std::string(sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
      err->detail = sqlite3_errmsg(db_);
      return err->detail.find("no such table") != std::string::npos ? 942 : 900;
    }
    *out = std::make_unique<TestStatement>(st);
    return 0;
  }
  int commit(vdb::BackendError*) override {
    ++commits;
    return 0;
  }
  int rollback(vdb::BackendError*) override { return 0; }
  // Statement marks as SQLite savepoints (the outermost one commits when
  // it is released, as the connection runs in autocommit).
  int statement_begin(vdb::BackendError*) override {
    return sqlite3_exec(db_, ("SAVEPOINT m" + std::to_string(marks_++)).c_str(), nullptr, nullptr, nullptr);
  }
  int statement_end(bool undo, vdb::BackendError*) override {
    const std::string name = "m" + std::to_string(--marks_);
    if (undo) sqlite3_exec(db_, ("ROLLBACK TO " + name).c_str(), nullptr, nullptr, nullptr);
    return sqlite3_exec(db_, ("RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
  }
  int resolve(const std::string&, const std::string&, vdb::NativeObject*, vdb::BackendError*) override { return 942; }
  void set_definer(std::string owner) override { definer_ = std::move(owner); }
  std::string definer() const override { return definer_; }
  std::string user() const override { return "RIVERA"; }
  int64_t audit_session_id() const override { return 17; }
  int change_queue(const std::string&, const std::string&, const std::vector<std::string>&, int64_t, bool,
                   vdb::BackendError*) override {
    return 0;
  }
  int change_queue_present(const std::string&, const std::string&, int64_t, bool* present,
                           vdb::BackendError*) override {
    *present = true;
    return 0;
  }
  vdb::PackageStates& package_states() override { return packages_; }

  // Rows of kv as "k=v;" in key order.
  std::string rows() {
    std::string out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT k, v FROM kv ORDER BY k", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "=" +
             reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + ";";
    sqlite3_finalize(st);
    return out;
  }

  int commits = 0;  // commits asked for by routines

 private:
  sqlite3* db_ = nullptr;        // the connection
  int marks_ = 0;                // statement marks held
  std::string definer_;          // set by the registry around an owned routine
  vdb::PackageStates packages_;  // what packages keep for the session
};

// A host bind table like a cursor's.
class TestBinds : public vdb::BlockBinds {
 public:
  struct Slot {
    Value value;                  // the host's value
    bool indicator = true;        // bound with an indicator
    size_t max_length = 64;       // buffer size for texts
    uint32_t capacity = 0;        // array: maximum element count
    std::vector<Value> elements;  // array: elements written
    uint32_t current = 0;         // array: current element count
    int writes = 0;               // writes received
  };

  Slot& add(const std::string& name, Value v = {}, bool indicator = true) {
    Slot& s = slots[name];
    s.value = std::move(v);
    s.indicator = indicator;
    return s;
  }

  int read(std::string_view name, Value* out, vdb::BackendError*) override {
    auto it = slots.find(std::string(name));
    if (it == slots.end()) return 1008;
    *out = it->second.value;
    return 0;
  }
  uint32_t array_capacity(std::string_view name) const override {
    auto it = slots.find(std::string(name));
    return it == slots.end() ? 0 : it->second.capacity;
  }
  int write(std::string_view name, const Value& v, vdb::BackendError*) override {
    Slot& s = slots.at(std::string(name));
    ++s.writes;
    s.value = v;
    if (v.kind == Value::kNull && !s.indicator) return 1405;
    if (v.kind == Value::kText && v.s.size() > s.max_length) {
      s.value.s.resize(s.max_length);
      return 1406;
    }
    return 0;
  }
  int write_array(std::string_view name, std::span<const Value> elements, vdb::BackendError*) override {
    Slot& s = slots.at(std::string(name));
    ++s.writes;
    s.elements.assign(elements.begin(), elements.end());
    s.current = static_cast<uint32_t>(elements.size());
    return 0;
  }

  std::map<std::string, Slot> slots;  // by bind name
};

std::string text_of(const Value& v) {
  if (v.kind == Value::kNull) return "NULL";
  if (v.kind == Value::kInt) return std::to_string(v.i);
  return v.s;
}

// Runs a statement of a routine; answers its code through the call.
int run_sql(vdb::NativeCall& call, vdb::NativeSession& session, const char* sql,
            std::initializer_list<std::pair<const char*, Value>> binds, Value* first_column = nullptr) {
  std::unique_ptr<vdb::NativeStatement> st;
  vdb::BackendError err;
  int rc = session.prepare(sql, &st, &err);
  if (rc != 0) return call.fail(rc, err.detail);
  for (const auto& [name, v] : binds)
    if ((rc = st->bind(name, v, &err)) != 0) return call.fail(rc, name);
  rc = st->step(&err);
  if (rc == 0 && first_column != nullptr) *first_column = st->column(0);
  if (rc != 0 && rc != 1403) return call.fail(rc, err.detail);
  return 0;
}

// The test package TESTPKG and its constant INDEX_SVC.
void register_test_package(vdb::NativeRegistry& r) {
  r.add_constant("testpkg.index_svc", int_value(7));
  // put(key, value): stores a row.
  r.add("TESTPKG.PUT", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    return run_sql(call, s, "INSERT INTO kv(k, v) VALUES (:k, :v)", {{"K", call.in(0)}, {"V", call.in(1)}});
  });
  // get(key) -> value, NULL when absent.
  r.add("testpkg.get", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    Value v;
    int rc = run_sql(call, s, "SELECT v FROM kv WHERE k = :k", {{"k", call.in(0)}}, &v);
    call.set_result(v);
    return rc;
  });
  // list(n, ids out): n ids 10, 20, ...
  r.add("TESTPKG.LIST", [](vdb::NativeCall& call, vdb::NativeSession&) {
    std::vector<Value> ids;
    for (int64_t k = 1; k <= call.in(0).i; ++k) ids.push_back(int_value(10 * k));
    return call.set_array(1, std::move(ids));
  });
  // queue(svctype=>, priority=>, svcno=> out, do_commit=>): svcno as text.
  r.add("TESTPKG.QUEUE", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    const vdb::NativeArg* type = call.find("svctype");
    const vdb::NativeArg* prio = call.find("PRIORITY");
    const vdb::NativeArg* commit = call.find("do_commit");
    if (type == nullptr || prio == nullptr || commit == nullptr) return call.fail(6550, "missing parameter");
    int rc = call.set(call.index_of("svcno"), text_value(std::to_string(type->in.i * 100 + prio->in.i)));
    if (rc == 0 && commit->in.i == 1) {
      vdb::BackendError err;
      rc = s.commit(&err);
    }
    return rc;
  });
  // swap(a, b): exchanges two in/out values.
  r.add("TESTPKG.SWAP", [](vdb::NativeCall& call, vdb::NativeSession&) {
    Value a = call.in(0), b = call.in(1);
    int rc = call.set(0, b);
    return rc != 0 ? rc : call.set(1, a);
  });
  // fail(kind): the three ways a routine fails.
  r.add("TESTPKG.FAIL", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    std::string kind = call.in(0).s;
    if (kind == "option") return call.raise_option_error("DRG-10700: preference does not exist: X");
    if (kind == "app") return call.raise_application_error(20001, "run out of doc id");
    return run_sql(call, s, "SELECT * FROM missing_table", {});
  });
  // whoami -> session user and audit id.
  r.add("TESTPKG.WHOAMI", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    call.set_result(text_value(s.user() + "/" + std::to_string(s.audit_session_id())));
    return 0;
  });
}

const char kRaiseTail[] = " exception when dr_def.kestrel_error then drue.raise; end;";
const char kErrTail[] =
    " exception when dr_def.kestrel_error then :err := drue.get_stack; when others then "
    "drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;";

class BlockRun : public ::testing::Test {
 protected:
  BlockRun() { register_test_package(registry); }

  // Parses and runs text; answers the code, detail in this->detail.
  int run(const std::string& text) {
    vdb::BlockPlan plan;
    int rc = vdb::parse_block(text, &plan, &detail);
    if (rc != 0) return rc;
    return vdb::run_block(plan, registry, session, binds, &detail);
  }

  vdb::NativeRegistry registry;
  TestSession session;
  TestBinds binds;
  std::string detail;
};

TEST_F(BlockRun, InAndOutBinds) {
  binds.add("K", text_value("alpha"));
  binds.add("V", text_value("one"));
  binds.add("R");
  ASSERT_EQ(run("begin testpkg.put(:k, :v); :r := testpkg.get(:k); end;"), 0) << detail;
  EXPECT_EQ(text_of(binds.slots["R"].value), "one");
  EXPECT_EQ(binds.slots["K"].writes, 0);  // only assigned binds are written back
  EXPECT_EQ(session.rows(), "alpha=one;");
  // Session facts reach the routine.
  ASSERT_EQ(run("begin :r := testpkg.whoami; end;"), 0) << detail;
  EXPECT_EQ(text_of(binds.slots["R"].value), "RIVERA/17");
}

// A quote inside a string parameter is a literal quote; nothing in the
// string runs.
TEST_F(BlockRun, StringParametersAreValues) {
  ASSERT_EQ(run("begin testpkg.put('o''brien', 'x''); drop table kv; --'); end;"), 0) << detail;
  EXPECT_EQ(session.rows(), "o'brien=x'); drop table kv; --;");
}

TEST_F(BlockRun, NamedArgumentsConstantsAndLocals) {
  binds.add("P", int_value(5));
  binds.add("SVC");
  ASSERT_EQ(run("DECLARE ls varchar2(10); BEGIN testpkg.queue(svctype=>testpkg.INDEX_SVC,priority=>:p,svcno=>ls,"
                "do_commit=>TRUE); :svc := TO_NUMBER(ls); END;"),
            0)
      << detail;
  EXPECT_EQ(binds.slots["SVC"].value.kind, Value::kInt);
  EXPECT_EQ(binds.slots["SVC"].value.i, 705);
  EXPECT_EQ(session.commits, 1);
  // A local takes a constant and passes it on.
  ASSERT_EQ(run("DECLARE s number; BEGIN s := testpkg.INDEX_SVC; testpkg.put('c', s); END;"), 0) << detail;
  EXPECT_EQ(session.rows(), "c=7;");
  // TO_NUMBER of a text that is no number fails the block.
  EXPECT_EQ(run("DECLARE ls varchar2(10); BEGIN ls := 'abc'; :svc := TO_NUMBER(ls); END;"), 6502);
}

TEST_F(BlockRun, ArrayOutBinds) {
  TestBinds::Slot& ids = binds.add("IDS");
  ids.capacity = 4;
  ASSERT_EQ(run("begin testpkg.list(3, :ids);" + std::string(kRaiseTail)), 0) << detail;
  ASSERT_EQ(ids.current, 3u);
  EXPECT_EQ(ids.elements[0].i, 10);
  EXPECT_EQ(ids.elements[2].i, 30);
  // Exactly the maximum fits; one more fails and writes nothing.
  ASSERT_EQ(run("begin testpkg.list(4, :ids); end;"), 0) << detail;
  EXPECT_EQ(ids.current, 4u);
  EXPECT_EQ(run("begin testpkg.list(5, :ids); end;"), 6513);
  EXPECT_EQ(ids.current, 4u);
  EXPECT_EQ(ids.writes, 2);
}

TEST_F(BlockRun, ErrorsAndExceptionTails) {
  struct TailCase {
    const char* what;    // failure and clause
    const char* block;   // the block
    int code;            // the block's code
    const char* detail;  // run_block's detail (prefix)
    const char* err;     // :err afterwards (prefix), or null when :err is not written
  };
  static const TailCase kCases[] = {
      {"option error, no clause", "begin testpkg.fail('option'); end;", 20000, "DRG-10700: preference does not exist",
       nullptr},
      {"option error, raise clause", "begin testpkg.fail('option');%R", 20000, "DRG-10700: preference does not exist",
       nullptr},
      {"option error, :err clause", "begin testpkg.fail('option');%E", 0, "",
       "DRG-10700: preference does not exist: X"},
      {"application error, raise clause", "begin testpkg.fail('app');%R", 20001, "run out of doc id", nullptr},
      {"application error, :err clause", "begin testpkg.fail('app');%E", 0, "", "VLM-20001: "},
      {"SQL error, raise clause", "begin testpkg.fail('sql');%R", 942, "no such table", nullptr},
      {"SQL error, :err clause", "begin testpkg.fail('sql');%E", 0, "", "VLM-00942: "},
      {"success, :err from an empty stack", "begin testpkg.put('a', 'b'); :err := drue.get_stack;%E", 0, "", "NULL"},
      {"stack entries, oldest first",
       "begin drue.text_on_stack('first'); drue.text_on_stack('second'); :err := drue.get_stack; end;", 0, "",
       "first\nsecond"},
      {"drue.raise outside a handler", "begin drue.text_on_stack('DRG-1: x'); drue.raise; end;", 20000, "DRG-1: x",
       nullptr},
  };
  for (const TailCase& c : kCases) {
    std::string block = c.block;
    if (size_t at = block.find("%R"); at != std::string::npos) block.replace(at, 2, kRaiseTail);
    if (size_t at = block.find("%E"); at != std::string::npos) block.replace(at, 2, kErrTail);
    binds.slots.clear();
    binds.add("ERR", text_value("stale")).max_length = 2000;
    EXPECT_EQ(run(block), c.code) << c.what << ": " << detail;
    EXPECT_EQ(detail.substr(0, std::string(c.detail).size()), c.detail) << c.what << ": " << detail;
    if (c.err == nullptr) {
      EXPECT_EQ(binds.slots["ERR"].writes, 0) << c.what;
    } else {
      std::string err = text_of(binds.slots["ERR"].value);
      EXPECT_EQ(err.substr(0, std::string(c.err).size()), c.err) << c.what << ": " << err;
    }
  }
}

// A block that fails writes no bind back; one that completes writes what
// it assigned.
TEST_F(BlockRun, FailedBlockWritesNothing) {
  binds.add("A", text_value("a"));
  binds.add("B", text_value("b"));
  EXPECT_EQ(run("begin testpkg.swap(:a, :b); testpkg.fail('app'); end;"), 20001);
  EXPECT_EQ(text_of(binds.slots["A"].value), "a");
  EXPECT_EQ(binds.slots["A"].writes, 0);
  ASSERT_EQ(run("begin testpkg.swap(:a, :b); end;"), 0);
  EXPECT_EQ(text_of(binds.slots["A"].value), "b");
  EXPECT_EQ(text_of(binds.slots["B"].value), "a");
}

TEST_F(BlockRun, RefusedBeforeAnythingRuns) {
  binds.add("K", text_value("k"));
  binds.add("V", text_value("v"));
  // An unknown routine, even after a known one: nothing runs.
  EXPECT_EQ(run("begin testpkg.put(:k, :v); nopkg.nothing(:k); end;"), 6550);
  EXPECT_NE(detail.find("NOPKG.NOTHING"), std::string::npos) << detail;
  EXPECT_EQ(run("begin testpkg.put(:k, :v); testpkg.nothing; end;"), 6550);
  EXPECT_EQ(run("begin testpkg.put(:k, testpkg.NO_SUCH_CONSTANT); end;"), 6550);
  EXPECT_EQ(run("DECLARE s varchar2(5); BEGIN testpkg.put(:k, :v); s := testpkg.NOPE; END;"), 6550);
  EXPECT_EQ(session.rows(), "");
  // A bind the host did not bind.
  EXPECT_EQ(run("begin testpkg.put(:k, :unbound); end;"), 1008);
  EXPECT_EQ(session.rows(), "");
  // Assigning a literal argument.
  EXPECT_EQ(run("begin testpkg.swap('x', :k); end;"), 6550);
  // A schema-qualified name finds the package routine.
  ASSERT_EQ(run("begin zynsys.testpkg.put(:k, :v); end;"), 0) << detail;
  EXPECT_EQ(session.rows(), "k=v;");
}

// Out values meet the host's indicators and lengths.
TEST_F(BlockRun, HostIndicatorsAndLengths) {
  binds.add("R", text_value("x"), /*indicator=*/false);
  EXPECT_EQ(run("begin :r := testpkg.get('missing'); end;"), 1405);
  binds.add("R").max_length = 3;
  binds.add("V", text_value("longer"));
  ASSERT_EQ(run("begin testpkg.put('k', :v); end;"), 0);
  EXPECT_EQ(run("begin :r := testpkg.get('k'); end;"), 1406);
  EXPECT_EQ(text_of(binds.slots["R"].value), "lon");
  // An empty text from the host is NULL.
  binds.add("V", text_value(""));
  binds.add("R", text_value("x"));
  ASSERT_EQ(run("begin :r := testpkg.get(:v); end;"), 0);
  EXPECT_EQ(text_of(binds.slots["R"].value), "NULL");
}

// A template runs through the routine registered for it, which sees the
// holes and every bind; without one it answers 6550.
TEST_F(BlockRun, TemplateRoutines) {
  const std::string reserve = dbtest::reserve_block("RIVERA.DR_00042_LST");
  binds.add("SIZE_REQUIRED", int_value(5));
  binds.add("ACTUAL");
  binds.add("ALLOCATED_LIST");
  binds.add("CONTIGUOUS_LIST");
  EXPECT_EQ(run(reserve), 6550);
  registry.add_template(vdb::BlockTemplate::kReserveDocIds, [](vdb::NativeCall& call, vdb::NativeSession&) {
    if (call.plan() == nullptr || call.plan()->hole(1)->names[0].joined() != "RIVERA.DR_00042_LST")
      return call.fail(600, "wrong hole");
    const vdb::NativeArg* size = call.find("SIZE_REQUIRED");
    int rc = call.set(call.index_of("ACTUAL"), size->in);
    if (rc == 0) rc = call.set(call.index_of("ALLOCATED_LIST"), text_value("1001"));
    return rc;
  });
  ASSERT_EQ(run(reserve), 0) << detail;
  EXPECT_EQ(text_of(binds.slots["ACTUAL"].value), "5");
  EXPECT_EQ(text_of(binds.slots["ALLOCATED_LIST"].value), "1001");
  EXPECT_EQ(binds.slots["CONTIGUOUS_LIST"].writes, 0);
}

TEST(NativeRegistry, NamesAreCaseBlind) {
  vdb::NativeRegistry r;
  r.add("Pkg.Proc", [](vdb::NativeCall&, vdb::NativeSession&) { return 0; });
  EXPECT_NE(r.find("PKG.PROC"), nullptr);
  EXPECT_NE(r.resolve({"OWNER", "PKG", "PROC"}), nullptr);
  EXPECT_EQ(r.resolve({"PKG", "OTHER"}), nullptr);
  EXPECT_NE(r.find("drue.get_stack"), nullptr);  // every registry has drue
  EXPECT_NE(vdb::native_registry().find("DRUE.RAISE"), nullptr);
}

// A routine registered with an owner runs with the owner as its session's
// definer, and the caller's definer is back once it returns, also after a
// failure; a routine registered without one keeps the caller's.  USER stays
// the caller's throughout.
TEST_F(BlockRun, OwnedRoutinesRunAsTheirOwner) {
  auto who = [](vdb::NativeCall& call, vdb::NativeSession& s) {
    call.set_result(text_value(s.definer() + ":" + s.user()));
    return 0;
  };
  registry.add("OWNED.WHO", who, "zynsys");
  registry.add("PLAIN.WHO", who);
  auto refuse = [](vdb::NativeCall& call, vdb::NativeSession&) {
    return call.raise_application_error(20002, "refused");
  };
  registry.add("OWNED.FAIL", refuse, "ZYNSYS");
  struct Case {
    const char* what;   // the calls
    const char* block;  // the block
    int code;           // its code
    const char* a;      // :a afterwards
    const char* b;      // :b afterwards
  };
  static const Case kCases[] = {
      {"owned routine", "begin :a := owned.who; end;", 0, "ZYNSYS:RIVERA", "-"},
      {"schema-qualified owned routine", "begin :a := zynsys.owned.who; end;", 0, "ZYNSYS:RIVERA", "-"},
      {"routine without owner", "begin :a := plain.who; end;", 0, ":RIVERA", "-"},
      {"owner's rights end with the call", "begin :a := owned.who; :b := plain.who; end;", 0, "ZYNSYS:RIVERA",
       ":RIVERA"},
      {"failing owned routine", "begin owned.fail; end;", 20002, "-", "-"},
  };
  for (const Case& c : kCases) {
    binds.slots.clear();
    binds.add("A", text_value("-"));
    binds.add("B", text_value("-"));
    EXPECT_EQ(run(c.block), c.code) << c.what << ": " << detail;
    EXPECT_EQ(text_of(binds.slots["A"].value), c.a) << c.what;
    EXPECT_EQ(text_of(binds.slots["B"].value), c.b) << c.what;
    EXPECT_EQ(session.definer(), "") << c.what;
  }
  // A definer the caller had already is the one it gets back.
  session.set_definer("OTHER");
  binds.add("A", text_value("-"));
  ASSERT_EQ(run("begin :a := owned.who; end;"), 0) << detail;
  EXPECT_EQ(text_of(binds.slots["A"].value), "ZYNSYS:RIVERA");
  EXPECT_EQ(session.definer(), "OTHER");
}

}  // namespace
