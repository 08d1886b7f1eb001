// The text key map and the document id manager on a real database: array
// inserts, 40-bind lookups and deletes, the reverse lookup in both modes,
// the table steps, and a run's reservations undone by an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "index_fixture.h"

namespace indextest {
namespace {

using KeyMapTest = IndexTest;

// Keys "k0001" .. of `n` documents, and their pointers.
struct Keys {
  std::vector<std::string> text;
  std::vector<const char*> ptr;
  explicit Keys(int n, int from = 1) {
    for (int i = 0; i < n; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "k%04d", from + i);
      text.emplace_back(buf);
    }
    for (const std::string& t : text) ptr.push_back(t.c_str());
  }
};

TEST_F(KeyMapTest, InsertGoesInArraysOf255) {
  DrebkMap* k = dm_->map;
  EXPECT_STREQ(k->table, "SCOTT.DR_00042_KTB");
  trace_on();
  Keys keys(600);
  ASSERT_EQ(dm_->assign(dm_, 600, keys.ptr.data(), 1000), 0) << stack_text();
  EXPECT_EQ(executes("insert into SCOTT.DR_00042_KTB"), (std::vector<int>{255, 255, 90}));
  EXPECT_EQ(rows("select count(*), min(docid), max(docid) from DR_00042_KTB"), "600,1000,1599");
  EXPECT_EQ(rows("select docid from DR_00042_KTB where textkey = 'k0600'"), "1599");
}

TEST_F(KeyMapTest, LookupAndDeleteInGroupsOf40) {
  Keys keys(60);
  ASSERT_EQ(dm_->assign(dm_, 60, keys.ptr.data(), 1), 0);
  trace_on();
  // 45 keys, two of them not mapped: two statements, 40 keys then 5.
  Keys ask(45, 18);
  std::vector<std::uint32_t> ids(45);
  std::int32_t found = 0;
  ASSERT_EQ(dm_->lookup(dm_, 45, ask.ptr.data(), &found, ids.data()), 0) << stack_text();
  EXPECT_EQ(executes("select docid from SCOTT.DR_00042_KTB").size(), 2u);
  ASSERT_EQ(found, 43);
  EXPECT_EQ(ids[0], 18u);
  EXPECT_EQ(ids[42], 60u);
  // Without a key array nothing is looked up.
  EXPECT_EQ(dm_->lookup(dm_, 3, nullptr, &found, ids.data()), 1);

  DrebkMap* k = dm_->map;
  ASSERT_EQ(k->delk(k, 45, ask.ptr.data()), 0) << stack_text();
  EXPECT_EQ(executes("delete from SCOTT.DR_00042_KTB where textkey").size(), 2u);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "17");
  const std::uint32_t del[] = {1, 2, 3, 99};
  ASSERT_EQ(k->deld(k, 4, del), 0) << stack_text();
  ASSERT_EQ(k->delr(k, 10, 5), 0) << stack_text();
  EXPECT_EQ(rows("select docid from DR_00042_KTB order by docid"), "4|5|6|7|8|9|15|16|17");
}

// A statement of the map that fails (here the database answers 600 on
// its execute, as it does when the disk is full) is pushed after the
// database's message with what it knows: the statement and the rows it
// was given; the source only with the trace.
TEST_F(KeyMapTest, AFailingStatementNamesItselfAndItsRows) {
  Keys keys(3);
  ASSERT_EQ(dm_->assign(dm_, 3, keys.ptr.data(), 5), 0) << stack_text();
  DrebkMap* k = dm_->map;
  const std::uint32_t ids[] = {5, 6};
  std::uint32_t got[3] = {};
  char* found_keys[3] = {};
  std::int32_t found = 0;
  struct Case {
    const char* what;
    std::function<int()> op;
    const char* text;  // the internal error's whole text
  };
  const Case cases[] = {
      {"insert", [&] { return k->ins(k, 3, keys.ptr.data(), 7); },
       "DRG-50853: could not execute or fetch: [insert into SCOTT.DR_00042_KTB (textkey, docid) values (:akeys, "
       ":adocs)] [k0001]"},
      {"lookup", [&] { return k->look(k, 2, keys.ptr.data() + 1, &found, got); },
       "DRG-50851: could not execute the attribute query: [select docid from SCOTT.DR_00042_KTB where textkey in ( "
       ":b00, :b01, :b02, :b03, :b04, :b05, :b06, :b07, :b08, :b09, :b10...] [2 keys from k0002]"},
      {"delete by key", [&] { return k->delk(k, 1, keys.ptr.data() + 2); },
       "DRG-50851: could not execute the attribute query: [delete from SCOTT.DR_00042_KTB where textkey in ( :b00, "
       ":b01, :b02, :b03, :b04, :b05, :b06, :b07, :b08, :b09, :b10, :b11...] [1 keys from k0003]"},
      {"delete by id", [&] { return k->deld(k, 2, ids); },
       "DRG-50851: could not execute the attribute query: [delete from SCOTT.DR_00042_KTB where docid in ( :b00, "
       ":b01, :b02, :b03, :b04, :b05, :b06, :b07, :b08, :b09, :b10, :b11, ...] [2 ids from 5]"},
      {"delete by range", [&] { return k->delr(k, 5, 3); },
       "DRG-50851: could not execute the attribute query: [delete from SCOTT.DR_00042_KTB where docid between "
       ":lowerid and :upperid] [ids 5 to 7]"},
      {"reverse lookup", [&] { return k->rev(k, drebpname(dm_->pool), 2, ids, &found, found_keys, nullptr, nullptr); },
       "DRG-50851: could not execute the attribute query: [text keys of ids in SCOTT.DR_00042_KTB] [2 ids from 5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drueclear(kh_);
    vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 600);
    EXPECT_EQ(c.op(), 1);
    vdb::fault_clear();
    ASSERT_EQ(stack().size(), 2u) << stack_text();
    EXPECT_EQ(stack()[0], kDrgDatabase);
    char text[512];
    ASSERT_EQ(druetext(kh_, 2, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), c.text);
  }
  drueclear(kh_);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "3");
}

TEST_F(KeyMapTest, KeyLongerThan256BytesIsRefused) {
  const std::string longkey(257, 'x');
  const std::string fits(256, 'y');
  const char* keys[] = {fits.c_str(), longkey.c_str()};
  EXPECT_EQ(dm_->assign(dm_, 2, keys, 1), 1);
  EXPECT_NE(stack_text().find("text key longer than 256 bytes"), std::string::npos) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  drueclear(kh_);
  ASSERT_EQ(dm_->assign(dm_, 1, keys, 1), 0) << stack_text();
  EXPECT_EQ(rows("select length(textkey) from DR_00042_KTB"), "256");
  std::uint32_t id = 0;
  std::int32_t found = 0;
  EXPECT_EQ(dm_->lookup(dm_, 1, keys + 1, &found, &id), 1);
}

TEST_F(KeyMapTest, ReverseLookupMovesScoresAndSkipsReservedIds) {
  Keys keys(12);
  ASSERT_EQ(dm_->assign(dm_, 12, keys.ptr.data(), 1), 0);
  const char* nine[] = {"k0009"};
  ASSERT_EQ(dm_->map->delk(dm_->map, 1, nine), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  const std::uint32_t ids[] = {5, 9, 12};
  std::uint8_t scores[] = {50, 90, 120};
  char* out[3] = {};
  std::int32_t found = 0;
  ASSERT_EQ(dm_->keys(dm_, 3, ids, &found, out, scores, nullptr), 0) << stack_text();
  ASSERT_EQ(found, 2);
  EXPECT_STREQ(out[0], "k0005");
  EXPECT_STREQ(out[1], "k0012");
  EXPECT_EQ(scores[0], 50);
  EXPECT_EQ(scores[1], 120);

  // Ids 10 to 12 lie in a range an indexing session holds: left out.
  sql("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (77, 'R', 1, 3, '10')");
  ASSERT_EQ(dm_->map->cls(dm_->map, 1), 0);
  const std::uint32_t more[] = {4, 10, 11, 12};
  ASSERT_EQ(dm_->keys(dm_, 4, more, &found, out, nullptr, nullptr), 0) << stack_text();
  ASSERT_EQ(found, 1);
  EXPECT_STREQ(out[0], "k0004");
}

// Mode 1: a view and more than 40 ids: one open-ended query serves the
// calls; ids below those of an earlier call still get their keys.
TEST_F(KeyMapTest, ReverseLookupThroughAView) {
  Keys keys(200);
  ASSERT_EQ(dm_->assign(dm_, 200, keys.ptr.data(), 1), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  sql("create table hits (textkey varchar2(256))");
  for (int i = 1; i <= 200; i += 3) {
    char k[16];
    std::snprintf(k, sizeof k, "k%04d", i);
    sql(std::string("insert into hits values ('") + k + "')");
  }
  trace_on();
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= 100; ++i) ids.push_back(i);
  std::vector<char*> out(200);
  std::int32_t found = 0;
  ASSERT_EQ(dm_->keys(dm_, 100, ids.data(), &found, out.data(), nullptr, "HITS"), 0) << stack_text();
  EXPECT_EQ(found, 34);  // 1, 4, ..., 100
  EXPECT_STREQ(out[33], "k0100");
  const std::vector<std::uint32_t> later = {103, 104, 150, 151};
  ASSERT_EQ(dm_->keys(dm_, 4, later.data(), &found, out.data(), nullptr, "HITS"), 0);
  ASSERT_EQ(found, 2);
  EXPECT_STREQ(out[0], "k0103");
  EXPECT_STREQ(out[1], "k0151");
  EXPECT_EQ(executes("docid>=:b39").size(), 1u);
  // Lower ids than before: the query starts again for them.
  const std::vector<std::uint32_t> back = {7, 8, 10};
  ASSERT_EQ(dm_->keys(dm_, 3, back.data(), &found, out.data(), nullptr, "HITS"), 0);
  ASSERT_EQ(found, 2);
  EXPECT_STREQ(out[0], "k0007");
  EXPECT_STREQ(out[1], "k0010");
  // A view name that is no plain name never reaches the statement.
  ASSERT_EQ(dm_->map->cls(dm_->map, 1), 0);
  EXPECT_EQ(dm_->keys(dm_, 100, ids.data(), &found, out.data(), nullptr, "hits v, dual"), 1);
}

// Without a view, more than 40 ids that lie close together are read by
// one open-ended query in id order (merged with the ids, across calls);
// scattered ids and a few ids by a query per 40 ids.  Either way every id
// gets the key the map holds for it, none for a deleted key or an id of a
// range an indexing session holds.
TEST_F(KeyMapTest, ReverseLookupScansCloseIdsAndLooksUpScatteredOnes) {
  Keys keys(600);
  ASSERT_EQ(dm_->assign(dm_, 600, keys.ptr.data(), 1), 0);
  std::vector<const char*> gone;
  for (int i = 7; i <= 600; i += 7) gone.push_back(keys.ptr[static_cast<std::size_t>(i - 1)]);
  ASSERT_EQ(dm_->map->delk(dm_->map, static_cast<std::int32_t>(gone.size()), gone.data()), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  sql("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (77, 'R', 1, 10, '500')");
  auto expected = [](std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "k%04u", id);
    return id % 7 == 0 || (id >= 500 && id <= 509) || id > 600 ? std::string() : std::string(buf);
  };
  struct Case {
    const char* name;
    std::uint32_t first, step, last;  // the ids
    std::size_t call;                 // ids per call
    std::size_t scans, lookups;       // executes of each statement
  };
  const Case cases[] = {
      {"close ids, one call", 1, 1, 300, 300, 1, 0},
      {"close ids, calls of 100", 2, 2, 600, 100, 1, 0},
      {"close ids past the map's end", 450, 1, 700, 251, 1, 0},
      {"scattered ids", 1, 13, 600, 600, 0, 2},
      {"a few close ids", 200, 1, 209, 10, 0, 1},
  };
  trace_on();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dm_->map->cls(dm_->map, 1), 0);
    const std::size_t scans = executes("docid>=:b39").size();
    const std::size_t lookups = executes("where docid in( :b00").size();
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = c.first; id <= c.last; id += c.step) ids.push_back(id);
    std::vector<std::string> want, got;
    for (std::uint32_t id : ids)
      if (!expected(id).empty()) want.push_back(expected(id));
    std::vector<char*> out(ids.size());
    for (std::size_t at = 0; at < ids.size(); at += c.call) {
      const auto n = static_cast<std::int32_t>(std::min(c.call, ids.size() - at));
      std::int32_t found = 0;
      ASSERT_NE(dm_->keys(dm_, n, ids.data() + at, &found, out.data(), nullptr, nullptr), 1) << stack_text();
      for (std::int32_t i = 0; i < found; ++i) got.emplace_back(out[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(executes("docid>=:b39").size() - scans, c.scans);
    EXPECT_EQ(executes("where docid in( :b00").size() - lookups, c.lookups);
  }
}

// The open-ended lookup asks for the first 39 ids by value and for every
// id from the 40th on: of 120 mapped ids, the 50 even ids from 2 to 100
// read 39 rows below 80 and the 41 from 80 to 120.
TEST_F(KeyMapTest, TheOpenEndedLookupAsksForTheFirst39IdsAndEveryIdFromThe40th) {
  Keys keys(120);
  ASSERT_EQ(dm_->assign(dm_, 120, keys.ptr.data(), 1), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  trace_on();
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 2; id <= 100; id += 2) ids.push_back(id);
  std::vector<char*> out(ids.size());
  std::int32_t found = 0;
  ASSERT_NE(dm_->keys(dm_, 50, ids.data(), &found, out.data(), nullptr, nullptr), 1) << stack_text();
  ASSERT_EQ(found, 50);
  EXPECT_STREQ(out[0], "k0002");
  EXPECT_STREQ(out[49], "k0100");
  std::string list;
  for (int i = 0; i < 39; ++i) {
    char bind[8];
    std::snprintf(bind, sizeof bind, "%s:b%02d", i == 0 ? "" : i % 10 == 0 ? ", " : ",", i);
    list += bind;
  }
  const std::string statement =
      "select /*+ ALL_ROWS */ k.textkey,docid from SCOTT.DR_00042_KTB k  where (docid in ( " + list +
      ") or docid>=:b39) and not exists(  select * from SCOTT.DR_00042_LST r  where ltype='R' and docid between "
      "data and (data+idcount-1)) and k.textkey is not null order by docid";
  EXPECT_EQ(executes(statement), std::vector<int>{80});
}

TEST_F(KeyMapTest, TableStepsRebuildAndNameTheFailingObject) {
  Keys keys(5);
  ASSERT_EQ(dm_->assign(dm_, 5, keys.ptr.data(), 1), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  ASSERT_EQ(dm_->map->ddl(dm_->map, 3), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  EXPECT_EQ(rows("select object_name, object_type from all_objects where object_name like 'DR_00042_K%' "
                 "order by 1"),
            "DR_00042_KID,INDEX|DR_00042_KIK,INDEX|DR_00042_KSQ,SEQUENCE|DR_00042_KTB,TABLE");
  // The unique indexes hold: a key twice is refused.
  ASSERT_EQ(dm_->assign(dm_, 5, keys.ptr.data(), 1), 0);
  EXPECT_EQ(dm_->assign(dm_, 1, keys.ptr.data(), 50), 1);
  drueclear(kh_);
  vcirollback(kh_->connection);
  EXPECT_EQ(dm_->map->ddl(dm_->map, 9), 1);
  EXPECT_EQ(stack().back(), kDrebkErrBadMode);
  drueclear(kh_);
  ASSERT_EQ(dm_->ddl(dm_, 2), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from all_objects where object_name like 'DR_00042_%'"), "0");
}

using DocIdTest = IndexTest;

// An aborted run: key-map rows of all its ranges go, newest first, and its
// reservations become deleted ids.
TEST_F(DocIdTest, AbortUndoesEveryRange) {
  Keys before(3, 900);
  std::uint32_t first = 0;
  ASSERT_EQ(dm_->alloc(dm_, 3, &first), 0);
  ASSERT_EQ(dm_->assign(dm_, 3, before.ptr.data(), first), 0);
  ASSERT_EQ(dm_->release(dm_), 0);  // an earlier, finished run: ids 1-3

  const std::uint32_t sizes[] = {10, 20, 30};
  int at = 0;
  for (std::uint32_t n : sizes) {
    ASSERT_EQ(dm_->alloc(dm_, n, &first), 0);
    Keys keys(static_cast<int>(n), 1 + at);
    ASSERT_EQ(dm_->assign(dm_, static_cast<std::int32_t>(n), keys.ptr.data(), first), 0);
    at += static_cast<int>(n);
  }
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "63");

  // The second range delete fails: the newest range (34-63) is gone
  // already, the older ones are not.
  trace_on();
  vdb::fault_arm(vdb::FaultPoint::kExecute, 2, 1555);
  EXPECT_EQ(dm_->abort(dm_), 1);
  EXPECT_EQ(rows("select min(docid), max(docid), count(*) from DR_00042_KTB"), "1,33,33");
  drueclear(kh_);
  vcirollback(kh_->connection);

  ASSERT_EQ(dm_->abort(dm_), 0) << stack_text();
  EXPECT_EQ(rows("select docid from DR_00042_KTB order by docid"), "1|2|3");
  EXPECT_EQ(rows("select ltype, sid, idcount, data from DR_00042_LST order by ltype, to_number(data)"),
            "D,~,10,4|D,~,20,14|D,~,30,34|F,~,3999999937,64");
  std::uint32_t* ids = nullptr;
  std::int32_t n = 0;
  ASSERT_EQ(dm_->readd(dm_, 1000, &n, &ids), 0);
  ASSERT_EQ(n, 60);
  std::sort(ids, ids + n);
  EXPECT_EQ(ids[0], 4u);
  EXPECT_EQ(ids[59], 63u);
}

// A run commits its deletes as it goes; its abort puts back what they
// removed: the mappings come back and their deleted-id lists go.  A key
// mapped again meanwhile (by another session) keeps that mapping and its
// old id stays deleted; a mapping the run made and removed again goes with
// the run's range.
TEST_F(DocIdTest, AbortPutsBackTheMappingsTheRunsDeletesRemoved) {
  Keys before(60);
  std::uint32_t first = 0;
  ASSERT_EQ(dm_->alloc(dm_, 60, &first), 0);
  ASSERT_EQ(dm_->assign(dm_, 60, before.ptr.data(), first), 0);
  ASSERT_EQ(dm_->release(dm_), 0);  // an earlier, finished run: k0001-k0060 are ids 1-60

  ASSERT_EQ(dm_->alloc(dm_, 10, &first), 0);  // ids 61-70
  Keys replaced(45);                          // more than one statement of 40 keys
  ASSERT_EQ(dm_->del(dm_, 45, replaced.ptr.data()), 0) << stack_text();
  ASSERT_EQ(dm_->assign(dm_, 5, replaced.ptr.data(), first), 0);  // k0001-k0005: 61-65
  const char* again[] = {"k0003", "k0050", "nope"};               // the run's own 63, and 50
  ASSERT_EQ(dm_->del(dm_, 3, again), 0) << stack_text();
  ASSERT_EQ(dm_->assign(dm_, 1, again, first + 5), 0);  // k0003: 66
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  ASSERT_EQ(exec("insert into DR_00042_KTB values ('k0010', 500)"), 0);  // another session's run
  ASSERT_EQ(vcicommit(&lda_), 0);

  ASSERT_EQ(dm_->abort(dm_), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "60");
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB where docid = to_number(substr(textkey, 2))"), "59");
  EXPECT_EQ(rows("select docid from DR_00042_KTB where textkey = 'k0010'"), "500");
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST where ltype <> 'F' order by contiguous"),
            "D,1,10,|D,10,61");
  // A second abort has nothing left to undo.
  ASSERT_EQ(dm_->abort(dm_), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "60");
}

// The ids a committed batch maps leave the run's reservation with its
// commit (readers leave out reserved ids): the 'R' row starts after them
// and goes when none is left; the reverse lookup and the high-water mark
// then see them.  Used ids not at the start of a reservation are an
// internal error.  An abort makes the used ids and the rest of each range
// deleted ids, and the ids a second manager used (a write-out beside the
// run) are taken over with its removed mappings.
TEST_F(DocIdTest, UsedIdsLeaveTheReservationAndAnAbortDeletesThem) {
  std::uint32_t first = 0;
  ASSERT_EQ(dm_->alloc(dm_, 10, &first), 0);  // ids 1-10
  Keys batch(4);
  ASSERT_EQ(dm_->assign(dm_, 4, batch.ptr.data(), first), 0);
  ASSERT_EQ(dm_->show(dm_, first, 4), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  ASSERT_EQ(dm_->kept(dm_), 0);
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST where ltype = 'R'"), "R,6,5");
  std::uint32_t mark = 0;
  ASSERT_EQ(dm_->hwm(dm_, &mark), 0);
  EXPECT_EQ(mark, 4u);
  const std::uint32_t ids[] = {1, 4, 5};
  char* out[3] = {};
  std::int32_t found = 0;
  ASSERT_EQ(dm_->keys(dm_, 3, ids, &found, out, nullptr, nullptr), 0) << stack_text();
  EXPECT_EQ(found, 2);

  // Not at the start of a reservation, or more than it holds: refused,
  // nothing changed.
  const struct { std::uint32_t first, count; } wrong[] = {{6, 2}, {5, 7}, {40, 1}};
  for (const auto& w : wrong) {
    EXPECT_EQ(dm_->show(dm_, w.first, w.count), 1) << w.first;
    EXPECT_NE(stack_text().find("outside the session's reservations"), std::string::npos) << stack_text();
    drueclear(kh_);
    vcirollback(kh_->connection);
  }
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST where ltype = 'R'"), "R,6,5");

  // A second manager (the write-out beside the run) uses the rest: the
  // row goes; its record moves to the run's manager.
  DrebdManager* beside = drebdcreate(kh_, kh_->session_heap, 42, nullptr);
  ASSERT_NE(beside, nullptr) << stack_text();
  Keys rest(6, 5);
  ASSERT_EQ(beside->assign(beside, 6, rest.ptr.data(), 5), 0);
  ASSERT_EQ(beside->show(beside, 5, 6), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  ASSERT_EQ(beside->kept(beside), 0);
  ASSERT_EQ(drebdtake(dm_, beside), 0);
  beside->free(beside);
  EXPECT_EQ(rows("select count(*) from DR_00042_LST where ltype = 'R'"), "0");
  ASSERT_EQ(dm_->hwm(dm_, &mark), 0);
  EXPECT_EQ(mark, 10u);

  // A batch shown and rolled back is not recorded.
  ASSERT_EQ(dm_->alloc(dm_, 5, &first), 0);  // ids 11-15
  ASSERT_EQ(dm_->show(dm_, first, 2), 0);
  vcirollback(kh_->connection);
  ASSERT_EQ(dm_->abort(dm_), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST where ltype = 'D' order by to_number(data)"),
            "D,10,1|D,5,11");
  std::uint32_t* gone = nullptr;
  std::int32_t n = 0;
  ASSERT_EQ(dm_->readd(dm_, 100, &n, &gone), 0) << stack_text();
  EXPECT_EQ(n, 15);
}

// A run's start makes the reservations of sessions that are gone (runs
// killed before their end) deleted ids, so they hold back no high-water
// mark; a live session's reservation stays, and so does a dead one that
// still holds a mapped id (left by a build that kept a run's ids reserved
// to its end).
TEST_F(DocIdTest, ReservationsOfSessionsThatAreGoneBecomeDeletedIds) {
  std::uint32_t first = 0;
  ASSERT_EQ(dm_->alloc(dm_, 5, &first), 0);                       // this session's: ids 1-5
  sql("update DR_00042_LST set data = '300' where ltype = 'F'");  // ids below 300 given out
  sql("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (77, 'R', 1, 10, '100')");
  sql("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (78, 'R', 1, 10, '200')");
  Keys mapped(1, 205);
  ASSERT_EQ(dm_->assign(dm_, 1, mapped.ptr.data(), 205), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  std::uint32_t mark = 0;
  ASSERT_EQ(dm_->hwm(dm_, &mark), 0);
  EXPECT_EQ(mark, 0u);
  ASSERT_EQ(dm_->reclaim(dm_), 0) << stack_text();
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST where ltype <> 'F' order by to_number(data)"),
            "R,5,1|D,10,100|R,10,200");
  ASSERT_EQ(dm_->release(dm_), 0);
  ASSERT_EQ(dm_->hwm(dm_, &mark), 0);
  EXPECT_EQ(mark, 199u);
}

TEST_F(DocIdTest, The256thReservationOfARunFails) {
  std::uint32_t first = 0;
  for (int i = 0; i < kDrebdRanges; ++i) ASSERT_EQ(dm_->alloc(dm_, 1, &first), 0) << i;
  EXPECT_EQ(first, 255u);
  EXPECT_EQ(dm_->alloc(dm_, 1, &first), 1);
  EXPECT_NE(stack_text().find("more than 255"), std::string::npos) << stack_text();
  // The pool was not asked: no 256th 'R' row.
  EXPECT_EQ(rows("select count(*) from DR_00042_LST where ltype = 'R'"), "255");
  drueclear(kh_);
  ASSERT_EQ(dm_->abort(dm_), 0);
  EXPECT_EQ(rows("select count(*) from DR_00042_LST where ltype = 'D'"), "255");
  ASSERT_EQ(dm_->alloc(dm_, 1, &first), 0);
}

TEST_F(DocIdTest, DeleteRecordsOnlyTheMappedIds) {
  Keys keys(5);
  ASSERT_EQ(dm_->assign(dm_, 5, keys.ptr.data(), 21), 0);
  const char* gone[] = {"k0002", "nope", "k0004"};
  ASSERT_EQ(dm_->del(dm_, 3, gone), 0) << stack_text();
  vcirollback(kh_->connection);  // committed by the delete
  EXPECT_EQ(rows("select docid from DR_00042_KTB order by docid"), "21|23|25");
  EXPECT_EQ(rows("select idcount, data from DR_00042_LST where ltype = 'D'"), "2,22,24,");
  // Purge: the map rows of the ids and every 'D' row.
  const std::uint32_t purge[] = {21};
  ASSERT_EQ(dm_->purge(dm_, 1, purge), 0);
  EXPECT_EQ(rows("select docid from DR_00042_KTB order by docid"), "23|25");
  EXPECT_EQ(rows("select count(*) from DR_00042_LST where ltype = 'D'"), "0");
}

TEST_F(DocIdTest, ReadDeletedIdsInPieces) {
  std::vector<std::uint32_t> ids(50000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(100 + i);
  ASSERT_EQ(dm_->pool->delrec(dm_->pool, 50000, ids.data()), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  std::uint32_t* got = nullptr;
  std::int32_t n = 0;
  ASSERT_EQ(dm_->readd(dm_, 45000, &n, &got), 0) << stack_text();
  ASSERT_EQ(n, 45000);
  EXPECT_TRUE(std::equal(got, got + n, ids.begin()));
  std::uint32_t mark = 0;
  ASSERT_EQ(dm_->hwm(dm_, &mark), 0);
  EXPECT_EQ(mark, 0u);
}

}  // namespace
}  // namespace indextest
