// The linguistic request on a kernel handle over the real embedded
// database: the option text, the paragraph receiver, and drxfzyn over a
// table of documents read through the policy's own datastore and filter,
// analysed over the image the build made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "kernel/drdobj.h"
#include "linguistic/ata.h"
#include "linguistic/kernel/drxf.h"
#include "linguistic/ling_image.h"
#include "platform/nls/lang.h"
#include "support/cursor.h"
#include "support/drd_fixture.h"
#include "support/env.h"

namespace {

// ---- the option text --------------------------------------------------------

TEST(RequestOptions, Table) {
  const std::string n255(255, 'n'), n256(256, 'n');
  struct Case {
    std::string text;
    int rc;
    std::vector<std::string> names;  // theme, full, catalog, gist ("" not given)
    bool list;
    bool ud;
    char ud_char;
    int refused;  // when rc is 1
  };
  const Case cases[] = {
      {"-t A -T B", 0, {"A", "B", "", ""}, false, false, 0, -1},
      {"-t THM -T FULL -c CAT -g GIST", 0, {"THM", "FULL", "CAT", "GIST"}, false, false, 0, -1},
      {"-l", 0, {"", "", "", ""}, true, false, 0, -1},
      {"-g G -l", 0, {"", "", "", "G"}, true, false, 0, -1},
      // A name is taken whole: its letters start nothing.
      {"-t tbl_cat", 0, {"tbl_cat", "", "", ""}, false, false, 0, -1},
      {"-c s.t", 0, {"", "", "s.t", ""}, false, false, 0, -1},
      {"-ud c -t A", 0, {"A", "", "", ""}, false, true, 'c', -1},
      {"-t A -ud", 0, {"A", "", "", ""}, false, true, 0, -1},
      {"-t A -ud ", 0, {"A", "", "", ""}, false, true, 0, -1},
      {"", 0, {"", "", "", ""}, false, false, 0, -1},
      {"-x -y", 0, {"", "", "", ""}, false, false, 0, -1},
      {"-t " + n255, 0, {n255, "", "", ""}, false, false, 0, -1},
      // The same option twice: the later name.
      {"-t A -t B", 0, {"B", "", "", ""}, false, false, 0, -1},
      // Refused: empty or over 255 bytes, never cut.
      {"-t " + n256, 1, {}, false, false, 0, kDrxfTheme},
      {"-T " + n256 + " -t A", 1, {}, false, false, 0, kDrxfFull},
      {"-t A -c", 1, {}, false, false, 0, kDrxfCatalog},
      {"-g", 1, {}, false, false, 0, kDrxfGist},
      {"-g ", 1, {}, false, false, 0, kDrxfGist},
      {"-t  A", 1, {}, false, false, 0, kDrxfTheme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    DrxfOptions o;
    ASSERT_EQ(drxfopts(c.text.c_str(), &o), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(o.refused, c.refused);
      EXPECT_LE(o.name, c.text.c_str() + c.text.size());
      EXPECT_EQ(o.name_length == 0 || o.name_length > 255, true) << o.name_length;
      continue;
    }
    for (int k = 0; k < kDrxfTables; ++k) {
      EXPECT_EQ(o.names[k], c.names[static_cast<std::size_t>(k)]) << k;
      EXPECT_EQ((o.switches >> k) & 1u, c.names[static_cast<std::size_t>(k)].empty() ? 0u : 1u) << k;
    }
    EXPECT_EQ((o.switches & kDrxfSwitchList) != 0, c.list);
    EXPECT_EQ((o.switches & kDrxfSwitchUd) != 0, c.ud);
    EXPECT_EQ(o.ud, c.ud_char);
  }
}

// ---- the request over a table of documents ----------------------------------

constexpr std::int32_t kPolicy = 7;

// A text whose themes the generated image knows.
const char* kRates =
    "The central bank raised interest rates on Tuesday, saying that inflation in the economy had risen faster than "
    "expected.\n\nBanks across the country followed with higher rates on loans and mortgages. Economists expect "
    "the bank to raise rates again if prices keep rising.\n";
const char* kWeather =
    "Heavy snow and freezing rain closed the mountain roads. The storm brought strong winds and the weather "
    "service warned of avalanches.\n";

class Request : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    kh_->lang = langdefault();
    lset_.unset();
    ldic_.unset();
    data_.set(lingtest::built_image_path());
    ASSERT_EQ(drcregister(), 0);
    ASSERT_EQ(exec("create table docs (id number primary key, body long)"), 0);
    dictionary(
        {"insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
         "pol_key_name, pol_key_type) values (" +
         std::to_string(kPolicy) + ", 'NEWS', 'SCOTT', 'DOCS', 'BODY', '8', 'ID', '2')"});
  }
  void TearDown() override {
    atstSetAnalysis(nullptr);
    if (kh_ != nullptr && kh_->ling_session != nullptr) drxfclose(kh_);
    drdobjclear();
    DrdTest::TearDown();
  }

  // Row `id` of docs holding `body` (bound: no literal limit).
  void document(int id, const std::string& body) {
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    const std::string sql = "insert into docs values (" + std::to_string(id) + ", :body)";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":body", -1, const_cast<char*>(body.data()), static_cast<std::int32_t>(body.size()),
                     vci::kExtLong),
              0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    ASSERT_EQ(exec("commit"), 0);
  }

  void open() {
    DrxfInit init{kh_, kh_->session_heap};
    ASSERT_EQ(drxfinit(&init), 0) << stack_text();
  }
  AtiSession* session() const { return static_cast<AtiSession*>(kh_->ling_session); }

  // One request: its answer, the handle's output it printed in *out.
  int request(const std::string& key, const std::string& options, const char* label = nullptr,
              std::string* out = nullptr, std::int32_t policy = kPolicy) {
    const std::string before = log();
    const int rc =
        drxfzyn(kh_, nullptr, policy, key.c_str(), options.c_str(), label != nullptr ? label : kh_->settings_label);
    if (out != nullptr) *out = log().substr(before.size());
    return rc;
  }

  support::ScopedEnv lset_{"VLM_VDO_LSET"};
  support::ScopedEnv ldic_{"VLM_VDO_LDIC"};
  support::ScopedEnv data_{"VLM_VDO_DATA"};
};

// «-l» alone: the paragraphs listed after the echoed text, no writer, the
// session refreshed; a document without themes rates out of bounds.
TEST_F(Request, ListingAlone) {
  ASSERT_NO_FATAL_FAILURE(document(1, "One.\n\nTwo.\n"));
  ASSERT_NO_FATAL_FAILURE(open());
  std::string out;
  EXPECT_EQ(request("1", "-l", nullptr, &out), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrxfErrRatingOut}) << stack_text();
  EXPECT_NE(stack_text().find("full"), std::string::npos) << stack_text();
  EXPECT_EQ(out,
            "..parsing document\n"
            "One.\n\nTwo.\n"
            "\n=== Begin Paragraph Offset Information ===\n"
            "para = 0 \t off = 0 \t len = 6\n"
            "para = 1 \t off = 6 \t len = 5\n"
            "=== End Paragraph Offset Information ===\n");
  EXPECT_EQ(session()->result_count, 0u);
}

// Document lengths and paragraph counts: every byte read once, every
// paragraph recorded (the arrays grow past 255 places).
TEST_F(Request, EveryParagraphRecorded) {
  std::string many;
  for (int k = 0; k < 300; ++k) many += (k > 0 ? "\n" : "") + ("Paragraph " + std::to_string(k) + " is here.\n");
  std::string exact;
  for (int k = 0; exact.size() < 2048; ++k) exact += "Line " + std::to_string(k) + " of the text.\n\n";
  exact.resize(2047);
  exact += '\n';
  struct Case {
    const char* what;
    const std::string* text;
    std::size_t paragraphs;
  };
  const Case cases[] = {{"300 paragraphs", &many, 300}, {"2,048 bytes", &exact, 0}};
  ASSERT_NO_FATAL_FAILURE(open());
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(document(id, *c.text));
    std::string out;
    request(std::to_string(id++), "-l", nullptr, &out);
    for (int n : stack()) EXPECT_TRUE(n == kDrxfErrRating || n == kDrxfErrRatingOut) << stack_text();
    drueclear(kh_);
    // The echo is the text, byte for byte; the places cover it.
    ASSERT_EQ(out.substr(0, 19 + c.text->size()), "..parsing document\n" + *c.text);
    std::vector<std::pair<long, long>> places;
    for (std::size_t at = 0; (at = out.find("para = ", at)) != std::string::npos; ++at) {
      long j = 0, off = 0, len = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + at, "para = %ld \t off = %ld \t len = %ld", &j, &off, &len), 3);
      ASSERT_EQ(j, static_cast<long>(places.size()));
      places.push_back({off, len});
    }
    if (c.paragraphs != 0) {
      EXPECT_EQ(places.size(), c.paragraphs);
    }
    ASSERT_FALSE(places.empty());
    long next = 0;
    for (const auto& [off, len] : places) {
      EXPECT_EQ(off, next);
      next = off + len;
    }
    EXPECT_EQ(next, static_cast<long>(c.text->size()));
    EXPECT_EQ(session()->result_count, 0u);
  }
}

TEST_F(Request, ParagraphReceiverGrows) {
  DrxfDoc doc;
  ASSERT_EQ(drxfdocinit(&doc, kh_, nullptr, 0), 0);
  EXPECT_EQ(doc.room, 255u);
  for (std::uint32_t k = 0; k < 300; k += 4) {
    const std::uint32_t offs[4] = {k * 10, (k + 1) * 10, (k + 2) * 10, (k + 3) * 10};
    const std::uint32_t lens[4] = {k, k + 1, k + 2, k + 3};
    drxfparas(&doc, offs, lens, 4);
  }
  ASSERT_EQ(doc.paras.count, 300u);
  EXPECT_EQ(doc.room, 510u);
  for (std::uint32_t k = 0; k < 300; ++k) {
    EXPECT_EQ(doc.paras.offsets[k], k * 10) << k;
    EXPECT_EQ(doc.paras.lengths[k], k) << k;
  }
  drxfdocfree(&doc);
  EXPECT_EQ(doc.paras.offsets, nullptr);
}

// What stops a request before the analysis: each pushes its errors and
// analyses nothing.
TEST_F(Request, Refusals) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  const std::string long_name(300, 'n');
  // Without a session.
  EXPECT_EQ(request("1", "-l"), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrxfErrNoSession}) << stack_text();
  drueclear(kh_);
  ASSERT_NO_FATAL_FAILURE(open());
  struct Case {
    const char* what;
    std::string key;
    std::string options;
    std::int32_t policy;
    std::vector<int> stack;
    const char* shown;  // a text the stack holds
  };
  const Case cases[] = {
      {"no document", "2", "-l", kPolicy, {kDrxfErrNoDocument}, "2"},
      {"key longer than a key", std::string(300, '1'), "-l", kPolicy, {kDrxfErrNoDocument}, "111"},
      {"unknown policy", "1", "-l", 99, {kDrxfErrNoPolicy}, "99"},
      {"name of 300 bytes", "1", "-t " + long_name, kPolicy, {kDrxrErrNoTable, kDrxrErrRows}, "theme"},
      {"empty name", "1", "-l -g", kPolicy, {kDrxrErrNoTable, kDrxrErrRows}, "gist"},
      {"empty full-theme name", "1", "-T", kPolicy, {kDrxrErrNoTable, kDrxrErrRows}, "theme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(request(c.key, c.options, nullptr, &out, c.policy), 1);
    EXPECT_EQ(stack(), c.stack) << stack_text();
    EXPECT_NE(stack_text().find(c.shown), std::string::npos) << stack_text();
    EXPECT_EQ(out.find("..parsing document"), std::string::npos) << out;
    drueclear(kh_);
  }
}

// The settings of a label are read once: the same label again reads
// nothing, another label reads its row.
TEST_F(Request, SettingsLabel) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  dictionary({"insert into zyn_settings values ('GENERIC', 'thmctr_atis atist_FOCUS ;')",
              "insert into zyn_settings values ('X', 'thmctr_atis atist_THMGRM ;')"});
  ASSERT_NO_FATAL_FAILURE(open());
  const struct {
    const char* label;
    const char* row_of_x;  // X's row changed first (null: left)
    std::uint32_t thmctr;
  } steps[] = {
      {"X", nullptr, atist_THMGRM},
      // X's row changes; the same label does not read it again.
      {"X", "thmctr_atis atist_STATS ;", atist_THMGRM},
      {"GENERIC", nullptr, atist_FOCUS},
      {"X", nullptr, atist_STATS},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.row_of_x != nullptr)
      dictionary(
          {std::string("update zyn_settings set settings = '") + step.row_of_x + "' where settings_label = 'X'"});
    request("1", "-l", step.label);
    EXPECT_STREQ(kh_->settings_label, step.label);
    EXPECT_EQ(session()->settings->thmctr_atis, step.thmctr);
    drueclear(kh_);
  }
  // A label without a row is refused before the document is read: the
  // session keeps its label and settings (an empty text would have set
  // every theme setting to 0).
  dictionary({"insert into zyn_settings values ('Y', 'thmctr_atis atist_STATS ; MnThm_atits 40 ;')"});
  request("1", "-l", "Y");
  drueclear(kh_);
  ASSERT_EQ(session()->settings->atits->MnThm_atits, 40);
  for (const char* label : {"NOSUCH", "x"}) {
    SCOPED_TRACE(label);
    std::string out;
    EXPECT_EQ(request("1", "-l", label, &out), 1);
    EXPECT_EQ(stack(), std::vector<int>{kDrxfErrNoLabel}) << stack_text();
    EXPECT_NE(stack_text().find(label), std::string::npos) << stack_text();
    EXPECT_EQ(out.find("..parsing document"), std::string::npos) << out;
    EXPECT_STREQ(kh_->settings_label, "Y");
    EXPECT_EQ(session()->settings->thmctr_atis, atist_STATS);
    EXPECT_EQ(session()->settings->atits->MnThm_atits, 40);
    drueclear(kh_);
  }
}

// The analysis the tests run: the library's own, and at the document's
// end the rating bytes 1, 14 and 15 set to g_rating (when the document
// has a rating).
std::uint8_t g_rating[3] = {};
int rated(AtiSession* s, char* text, std::uint32_t length) {
  const int rc = ataText(s, text, length);
  if (text == nullptr && s->result_count > 0) {
    AtiParaResult* last = s->results[s->result_count - 1];
    if (last != nullptr && last->rating != nullptr) {
      last->rating[1] = g_rating[0];
      last->rating[14] = g_rating[1];
      last->rating[15] = g_rating[2];
    }
  }
  return rc;
}

// The rating warnings: with the theme grammar byte 15 alone counts, else
// byte 14 alone (255 for a document without themes).  Byte 1, which the
// analysis never fills, warns of nothing.
TEST_F(Request, RatingWarnings) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  // The default theme control, and the same with THMGRM.
  const std::string control =
      "thmctr_atis atist_CONCEPT atist_THMVEC atist_STATS atist_PNCONC atist_PLCCONC atist_FOCUS atist_FRCPLC "
      "atist_HYPHEN atist_ALLCAP atist_PHRASE atist_NOABS";
  dictionary({"insert into zyn_settings values ('F', '" + control + " ;')",
              "insert into zyn_settings values ('G', '" + control + " atist_THMGRM ;')"});
  ASSERT_NO_FATAL_FAILURE(open());
  atstSetAnalysis(rated);
  const struct {
    const char* label;
    std::uint8_t byte1, byte14, byte15;
    int rc;
    std::vector<int> stack;
    const char* what;
  } cases[] = {
      {"G", 0, 0, 20, 0, {}, ""},
      {"G", 0, 0, 30, 0, {}, ""},
      {"G", 0, 0, 31, 1, {kDrxfErrRating}, "theme"},
      {"G", 0, 0, 35, 1, {kDrxfErrRating}, "theme"},
      {"G", 0, 0, 39, 1, {kDrxfErrRating}, "theme"},
      {"G", 0, 0, 40, 1, {kDrxfErrRatingOut}, "theme"},
      {"G", 0, 0, 45, 1, {kDrxfErrRatingOut}, "theme"},
      {"F", 0, 0, 45, 0, {}, ""},
      {"F", 0, 0, 0, 0, {}, ""},
      {"F", 35, 0, 0, 0, {}, ""},
      {"F", 36, 0, 0, 0, {}, ""},
      {"F", 36, 10, 0, 0, {}, ""},
      {"F", 36, 11, 0, 1, {kDrxfErrRating}, "full"},
      {"F", 36, 19, 0, 1, {kDrxfErrRating}, "full"},
      {"F", 36, 20, 0, 1, {kDrxfErrRatingOut}, "full"},
      {"F", 35, 25, 0, 1, {kDrxfErrRatingOut}, "full"},
      {"F", 0, 255, 0, 1, {kDrxfErrRatingOut}, "full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.label << " " << int{c.byte1} << " " << int{c.byte14} << " "
                                      << int{c.byte15});
    g_rating[0] = c.byte1;
    g_rating[1] = c.byte14;
    g_rating[2] = c.byte15;
    EXPECT_EQ(request("1", "-l", c.label), c.rc);
    EXPECT_EQ(stack(), c.stack) << stack_text();
    EXPECT_NE(stack_text().find(c.what), std::string::npos) << stack_text();
    drueclear(kh_);
  }
}

// An analysis that refuses the second paragraph.
int g_paragraphs = 0;
int refusing(AtiSession* s, char* text, std::uint32_t length) {
  if (text != nullptr && ++g_paragraphs == 2) return 0;
  return ataText(s, text, length);
}

// A failed analysis or writer leaves the session refreshed: the next
// document's rows hold nothing of it.
TEST_F(Request, FailuresRefreshTheSession) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  ASSERT_NO_FATAL_FAILURE(document(2, kWeather));
  for (const char* t : {"alone", "after_analysis", "after_writer"})
    ASSERT_EQ(
        exec(std::string("create table ") + t + " (cid number, pk varchar2(257), theme varchar2(2000), weight number)"),
        0);
  ASSERT_NO_FATAL_FAILURE(open());
  // The second document's themes, alone.
  request("2", "-t ALONE");
  drueclear(kh_);
  const std::string alone = column("select theme || '/' || weight from alone");
  ASSERT_FALSE(alone.empty());
  // After a failed analysis of the first.
  atstSetAnalysis(refusing);
  g_paragraphs = 0;
  EXPECT_EQ(request("1", "-l"), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrxfErrAnalysis}) << stack_text();
  EXPECT_EQ(session()->result_count, 0u);
  drueclear(kh_);
  atstSetAnalysis(nullptr);
  request("2", "-t AFTER_ANALYSIS");
  drueclear(kh_);
  EXPECT_EQ(column("select theme || '/' || weight from after_analysis"), alone);
  // After a writer failed on the first (a table that does not exist).
  EXPECT_EQ(request("1", "-t NO_SUCH_TABLE"), 1);
  EXPECT_TRUE(support::error_numbers_text(kh_).find("10001") != std::string::npos) << stack_text();
  EXPECT_EQ(session()->result_count, 0u);
  drueclear(kh_);
  request("2", "-t AFTER_WRITER");
  drueclear(kh_);
  EXPECT_EQ(column("select theme || '/' || weight from after_writer"), alone);
}

// Theme rows and full-theme rows go to the tables their options name.
TEST_F(Request, ThemeAndFullThemeTables) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  for (const char* t : {"a", "b"})
    ASSERT_EQ(
        exec(std::string("create table ") + t + " (cid number, pk varchar2(257), theme varchar2(2000), weight number)"),
        0);
  ASSERT_NO_FATAL_FAILURE(open());
  std::string out;
  EXPECT_EQ(request("1", "-t A -T B", nullptr, &out), 0) << stack_text();
  EXPECT_TRUE(stack().empty()) << stack_text();
  EXPECT_NE(out.find("..calling theme resulter with table A\n..calling full theme resulter with table B\n"),
            std::string::npos)
      << out;
  const std::string a = column("select cid || ',' || pk || ',' || theme from a");
  const std::string b = column("select cid || ',' || pk || ',' || theme from b");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.find(",:"), std::string::npos) << a;
  for (std::size_t at = 0; at != std::string::npos; at = b.find('|', at + 1))
    EXPECT_EQ(b.compare(at == 0 ? 0 : at + 1, 5, "7,1,:"), 0) << b;
  EXPECT_EQ(a.compare(0, 4, "7,1,"), 0) << a;
  EXPECT_EQ(session()->result_count, 0u);
}

// The writers of one request commit together: when a later writer fails,
// the rows of the earlier ones are not stored either; when all succeed
// their rows are stored at once.
TEST_F(Request, WritersOfARequestCommitTogether) {
  ASSERT_NO_FATAL_FAILURE(document(1, kRates));
  for (const char* t : {"a", "b"})
    ASSERT_EQ(
        exec(std::string("create table ") + t + " (cid number, pk varchar2(257), theme varchar2(2000), weight number)"),
        0);
  ASSERT_EQ(exec("create table c (cid number, pk varchar2(257), catalog varchar2(2000), weight number)"), 0);
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string counts =
      "select (select count(*) from a) || '/' || (select count(*) from b) || '/' || "
      "(select count(*) from c) from dual";
  EXPECT_EQ(request("1", "-t A -T B -c NO_SUCH_TABLE"), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, kDrxrErrNoTable, kDrxrErrRows})) << stack_text();
  drueclear(kh_);
  EXPECT_EQ(column(counts), "0/0/0");
  EXPECT_EQ(column(kh_->connection, counts), "0/0/0") << "nothing of the request is left to a later commit";
  EXPECT_EQ(request("1", "-t A -T B -c C"), 0) << stack_text();
  const std::string written = column(counts);
  EXPECT_NE(written.substr(0, 2), "0/") << written;
  EXPECT_EQ(column(kh_->connection, counts), written);
}

}  // namespace
