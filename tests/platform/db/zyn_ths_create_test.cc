// ZYN_THS.CREATE_THESAURUS from two sessions at once: the first session's
// new thesaurus is not yet committed when the second one asks for its own,
// as when two users run rirozav -thes at the same moment.  The second call
// waits for the first session's commit and then takes the next free id, or
// finds the name taken.  And CREATE_PHRASE on a thesaurus that exists: only
// the session that created it (the load) or an administrator adds to it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace {

// Executes the block parsed and bound on `cur` once: the answer, with the
// server's message in *message when it fails.
int execute(vci::LogonArea* lda, support::Cursor* cur, std::string* message) {
  const int rc = VEXN(cur->get(), 1, 0);
  if (rc != 0) {
    char text[512] = "";
    vcimsgtext(lda, static_cast<std::int16_t>(rc), text, sizeof text);
    *message = text;
  }
  return rc;
}

class ZynThsCreate : public support::DbTest {
 public:
  // Runs CREATE_THESAURUS(name) on `lda`: the execute's answer, the id in
  // *id and the server's message in *message.
  static int create(vci::LogonArea* lda, const std::string& name, std::int32_t* id, std::string* message) {
    support::Cursor cur(lda);
    if (cur.code() != 0) return cur.code();
    *id = 0;
    const char* block = "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;";
    if (VPARSE(cur.get(), block, -1, 0, 2) != 0 ||
        VBNDRV(cur.get(), ":thes_id", -1, id, sizeof *id, vci::kExtInteger) != 0 ||
        VBNDRV(cur.get(), ":thes_name", -1, const_cast<char*>(name.c_str()), static_cast<std::int32_t>(name.size() + 1),
               vci::kExtString) != 0)
      return cur.get()->return_code;
    return execute(lda, &cur, message);
  }
};

TEST_F(ZynThsCreate, TwoSessionsAtOnce) {
  const struct Case {
    const char* first;      // the name the first session takes
    std::int32_t first_id;  // and its id
    const char* second;     // the name the second session asks for
    int code;               // its call's answer
    std::int32_t id;        // the id it gets
    const char* message;    // a text its message holds, or ""
  } cases[] = {
      {"ONE", 1, "TWO", 0, 2, ""},
      {"THREE", 3, "three", 20000, 0, "thesaurus three already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The second session logs on first (a logon writes); then the first
    // session's new thesaurus lies in its open transaction, which holds
    // the database's write lock.
    vci::LogonArea other{};
    ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
    std::int32_t first = 0;
    std::string message;
    ASSERT_EQ(create(&lda_, c.first, &first, &message), 0) << message;
    ASSERT_EQ(first, c.first_id);
    std::int32_t id = 0;
    int code = -1;
    std::thread second([&] { code = create(&other, c.second, &id, &message); });
    // The second call runs while the first is uncommitted, then the first
    // commits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(exec("commit"), 0);
    second.join();
    EXPECT_EQ(code, c.code) << message;
    EXPECT_EQ(id, c.id);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(exec(&other, "commit"), 0);
    vcilogoff(&other);
  }
}

// SCOTT, ADAMS (another user) and ZYNSYS (an administrator).
class ZynThsPhrase : public support::DbZynsysTest {
 protected:
  std::vector<support::DbUser> users() const override {
    return {{"scott", "tiger-Pw1"}, {"adams", "adams-Pw1"}, {"ZYNSYS", "zyn-Pw12", true}};
  }

  // Runs CREATE_PHRASE(ths, phrase, rel, head) on `lda` (rel "" for a head
  // phrase): the execute's answer, the server's message in *message.
  static int phrase(vci::LogonArea* lda, std::int32_t ths, const std::string& text, const std::string& rel,
                    std::int32_t head, std::string* message) {
    support::Cursor cur(lda);
    if (cur.code() != 0) return cur.code();
    std::int32_t id = 0;
    std::int16_t head_null = rel.empty() ? -1 : 0;
    std::int16_t rel_null = rel.empty() ? -1 : 0;
    const char* block = "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;";
    if (VPARSE(cur.get(), block, -1, 0, 2) != 0 ||
        VBNDRV(cur.get(), ":phid", -1, &id, sizeof id, vci::kExtInteger) != 0 ||
        VBNDRV(cur.get(), ":thesid", -1, &ths, sizeof ths, vci::kExtInteger) != 0 ||
        VBNDRV(cur.get(), ":phr", -1, const_cast<char*>(text.c_str()), static_cast<std::int32_t>(text.size() + 1),
               vci::kExtString) != 0 ||
        VBNDRV(cur.get(), ":rel", -1, const_cast<char*>(rel.c_str()), static_cast<std::int32_t>(rel.size() + 1),
               vci::kExtString, -1, &rel_null) != 0 ||
        VBNDRV(cur.get(), ":id", -1, &head, sizeof head, vci::kExtInteger, -1, &head_null) != 0)
      return cur.get()->return_code;
    return execute(lda, &cur, message);
  }
};

// SCOTT loads thesaurus ANIMALS (cat SYN feline) and commits; then each
// session adds "kitten" as a synonym of cat.  Another user, and SCOTT
// himself in a later session, would change what every query of SYN(cat)
// answers: they are refused, and the thesaurus keeps what its load gave it.
TEST_F(ZynThsPhrase, OnlyTheLoadingSessionOrAnAdministratorAddsPhrases) {
  std::int32_t ths = 0;
  std::string message;
  ASSERT_EQ(ZynThsCreate::create(&lda_, "animals", &ths, &message), 0) << message;
  ASSERT_EQ(phrase(&lda_, ths, "cat", "", 0, &message), 0) << message;
  ASSERT_EQ(phrase(&lda_, ths, "feline", "SYN", 1, &message), 0) << message;
  ASSERT_EQ(exec("commit"), 0);

  vci::LogonArea adams{};
  vci::LogonArea later{};
  ASSERT_EQ(logon(&adams, "adams/adams-Pw1"), 0);
  ASSERT_EQ(logon(&later, "scott/tiger-Pw1"), 0);
  const struct Case {
    const char* who;
    vci::LogonArea* lda;
    const char* text;  // the phrase it adds
    int code;          // the call's answer
    const char* rows;  // the phrases of the thesaurus after its commit
  } cases[] = {
      {"another user", &adams, "kitten", 20000, "cat|feline"},
      {"the loader in a later session", &later, "kitten", 20000, "cat|feline"},
      {"the loading session, still open", &lda_, "puss", 0, "cat|feline|puss"},
      {"an administrator", &zyn_, "tomcat", 0, "cat|feline|puss|tomcat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    message.clear();
    EXPECT_EQ(phrase(c.lda, ths, c.text, "SYN", 1, &message), c.code) << message;
    if (c.code != 0) {
      EXPECT_NE(message.find("thesaurus ANIMALS exists already"), std::string::npos) << message;
    }
    EXPECT_EQ(exec(c.lda, "commit"), 0);
    EXPECT_EQ(column("select phrase from ZYNSYS.THS$PHRASE order by phr_id"), c.rows);
  }
  vcilogoff(&later);
  vcilogoff(&adams);
}

}  // namespace
