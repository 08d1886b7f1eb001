// Fixture of the converting filters' tests (user, binary, chaining): the
// datastore fixture with a private VELMOR_HOME (its bin folder holds the
// test's programs) and TMPDIR per test, a policy whose filter preference
// carries the test's attributes, and a scripted source shaped like a
// datastore that hands out documents with the operation code of each.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/drga.h"
#include "document/drgf_docs.h"
#include "drs_fixture.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace drgftest {

// One document of a scripted source.
struct Doc {
  std::string text;
  std::int32_t op = kDrsxOpInsert;
};

// A source shaped like a datastore (slots 3 to 7): the documents of
// `docs` in order, read, seek and tell over the current one.
struct ScriptSource {
  DrdTemplate tmpl{kDrdClassDatastore, 1, nullptr};
  void* open = nullptr;
  void* opendml = nullptr;
  void* openkeys = nullptr;
  DrsxCount count = &ScriptSource::do_count;
  DrsxNext next = &ScriptSource::do_next;
  DrsxRead read = &ScriptSource::do_read;
  DrsxSeek seek = &ScriptSource::do_seek;
  DrsxTell tell = &ScriptSource::do_tell;
  void* close = nullptr;
  void* free = nullptr;
  std::vector<Doc> docs;
  int cur = -1;
  std::int32_t pos = 0;
  int nexts = 0;  // calls of next with a key buffer

  static ScriptSource* self(void* o) { return static_cast<ScriptSource*>(o); }
  static int do_count(void* o, std::int32_t* n) {
    *n = static_cast<std::int32_t>(self(o)->docs.size());
    return 0;
  }
  static int do_next(void* o, std::int32_t* op, char* key) {
    ScriptSource* s = self(o);
    ++s->nexts;
    if (s->cur + 1 >= static_cast<int>(s->docs.size())) {
      *op = kDrsxOpEnd;
      return 2;
    }
    ++s->cur;
    s->pos = 0;
    *op = s->docs[static_cast<std::size_t>(s->cur)].op;
    std::snprintf(key, kDrsxKeySize, "%d", s->cur + 1);
    return 0;
  }
  const std::string& text() const { return docs[static_cast<std::size_t>(cur)].text; }
  static int do_read(void* o, char* buf, std::int32_t size, std::int32_t* n) {
    ScriptSource* s = self(o);
    if (s->cur < 0) return 1;
    *n = std::max(0, std::min(size, static_cast<std::int32_t>(s->text().size()) - s->pos));
    std::memcpy(buf, s->text().data() + s->pos, static_cast<std::size_t>(*n));
    s->pos += *n;
    return size >= 1 && *n == 0 ? 2 : 0;
  }
  static int do_seek(void* o, std::int32_t off, std::int32_t origin) {
    ScriptSource* s = self(o);
    s->pos = origin == 0 ? off : s->pos + off;
    return 0;
  }
  static int do_tell(void* o, std::int32_t* pos) {
    *pos = self(o)->pos;
    return 0;
  }
};

// A writer that collects what it is given.
struct Collect {
  DrgWriter head{{0, 0, nullptr}, nullptr, &Collect::append};
  std::string out;
  static int append(DrgWriter* w, const char* p, std::int32_t n) {
    reinterpret_cast<Collect*>(w)->out.append(p, static_cast<std::size_t>(n));
    return 0;
  }
};

class FilterTest : public drstest::DrsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrsTest::SetUp());
    home_env_.set(home_.path());
    tmp_env_.set(tmp_.path());
    ASSERT_EQ(::mkdir(home_.file("bin").c_str(), 0755), 0);
  }

  // Installs program `name` in $VELMOR_HOME/bin: a shell script of `body`.
  void program(const std::string& name, const std::string& body, mode_t mode = 0755) {
    home_.write("bin/" + name, "#!/bin/sh\n" + body + "\n", mode);
  }

  // Policy `id` with the file datastore and a filter preference (object
  // `obj` of class 3, id 200 + id) holding `attrs` (name, value); the
  // policy is loaded, so the filter's preference can be read.
  void filter_policy(int id, int obj, const std::vector<std::pair<std::string, std::string>>& attrs) {
    const int pref = 200 + id;
    std::vector<std::string> rows = {
        "insert into dr$preference values (" + std::to_string(pref) + ", 'F" + std::to_string(id) + "', 'SCOTT', " +
            std::to_string(obj) + ", 3)",
        "insert into dr$policy_preference values (" + std::to_string(id) + ", 2, " + std::to_string(pref) + ")",
    };
    int seq = 1;
    for (const auto& [name, value] : attrs)
      rows.push_back("insert into dr$preference_attribute values (" + std::to_string(pref) + ", '" + name + "', '" +
                     value + "', " + std::to_string(seq++) + ")");
    policy(id, "DOCS", "BODY", "ID", 1, 2, 3, {{"path", docs_.path()}});
    dictionary(rows);
    ASSERT_NE(drdcpolicy(kh_, id), nullptr) << stack_text();
  }
  static std::int32_t pref_of(int id) { return 200 + id; }

  // Every name in the temporary directory.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(tmp_.path().c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  // The prepared text of `filter` read whole in pieces of `piece` bytes;
  // *last (OUT) what the last read answered.
  static std::string read_all(void* filter, int piece = 2000, int* last = nullptr) {
    auto read = drdslot<DrgRead>(filter, kDrdClassFilter, 3);
    std::string out;
    std::vector<char> buf(static_cast<std::size_t>(piece));
    std::int32_t n = 0;
    int rc = 0;
    while ((rc = read(filter, buf.data(), piece, &n)) == 0) out.append(buf.data(), static_cast<std::size_t>(n));
    if (last != nullptr) *last = rc;
    return out;
  }

  support::TempDir home_;  // VELMOR_HOME
  support::TempDir tmp_;   // TMPDIR
  support::TempDir docs_;  // the file datastore's folder
  support::ScopedEnv home_env_{"VELMOR_HOME"};
  support::ScopedEnv tmp_env_{"TMPDIR"};
};

}  // namespace drgftest
