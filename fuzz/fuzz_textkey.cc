// libFuzzer target: the text keys of tables with several key columns.
// The values of a row's key columns are escaped (a backslash before each
// '\' and ',') and joined by ',' into one text key: by the datastore
// (drsxkeyesc) and by the change queue's triggers in the database.  The
// key is taken apart again by the datastore (drsxkeysplit) and, in the
// statement that joins the queue to the table, by the database function
// dmlq.get_textkey(key, n).  All of them must agree.
//
// The first byte of an input picks the way (bit 0).  Values (bit 0
// clear): the rest is up to 16 values separated by the byte 0x1F; each is
// escaped by the datastore and by the database's expression of the
// triggers, which must give the same text, and the joined key must split
// back into the values, both ways.  A key (bit 0 set): the rest is a key
// as a queue row may hold it; what the datastore splits it into must be
// what dmlq.get_textkey gives value by value (NULL for an empty value and
// past the last).  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "document/drsx.h"
#include "fuzz_support.h"
#include "platform/db/vci.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle, logged on
DrsxStore* ds = nullptr;     // the datastore record: only its handle is used

// One prepared statement of one text bind (and one number bind), fetching
// one text.
struct Lookup {
  vci::CursorArea cda{};
  char text[1024] = {};
  std::int32_t n = 0;
  char out[1024] = {};
  std::int16_t ind = 0;

  void prepare(const char* sql, bool number) {
    if (VOPEN(&cda, kh->connection) != 0 || VPARSE(&cda, sql) != 0 ||
        VBNDRV(&cda, ":k", -1, text, sizeof text, vci::kExtString) != 0 ||
        (number && VBNDRV(&cda, ":n", -1, &n, 4, vci::kExtInteger) != 0) ||
        VDEFIN(&cda, 1, out, sizeof out, vci::kExtString, -1, &ind) != 0)
      fuzzsupport::die(sql);
  }
  // The text the statement answers for `k` (and `number`); nullopt for NULL.
  std::optional<std::string> run(const std::string& k, std::int32_t number = 0) {
    std::memcpy(text, k.c_str(), k.size() + 1);
    n = number;
    out[0] = '\0';
    ind = 0;
    if (VEXN(&cda, 1, 0) != 0 || VFETCH(&cda) != 0) fuzzsupport::die("lookup: " + std::to_string(cda.return_code));
    if (ind < 0) return std::nullopt;
    return std::string(out);
  }
};

Lookup textkey;  // dmlq.get_textkey(:k, :n)
Lookup escape;   // the triggers' escape of one value

[[noreturn]] void wrong(const char* what, const std::string& key) {
  std::fprintf(stderr, "text key: %s\nkey: %s\n", what, key.c_str());
  std::abort();
}

// The datastore's split of `key`; false when it refuses the key.
bool split(const std::string& key, std::vector<std::string>* values) {
  char v[kDrsxMaxKeys][kDrsxNameSize];
  int n = 0;
  if (drsxkeysplit(ds, key.c_str(), v, &n) != 0) return false;
  values->assign(v, v + n);
  return true;
}

// dmlq.get_textkey must give `values` one by one, and NULL after them.
void agree(const std::string& key, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i <= values.size(); ++i) {
    const std::optional<std::string> got = textkey.run(key, static_cast<std::int32_t>(i + 1));
    const bool null = i == values.size() || values[i].empty();
    if (null != !got.has_value()) wrong("dmlq.get_textkey and the datastore disagree on a NULL", key);
    if (!null && *got != values[i]) wrong("dmlq.get_textkey and the datastore give other values", key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  ds = static_cast<DrsxStore*>(std::calloc(1, sizeof(DrsxStore)));
  ds->kh = kh;
  textkey.prepare("select dmlq.get_textkey(:k, :n) from dual", true);
  escape.prepare("select replace(replace(:k, '\\', '\\\\'), ',', '\\,') from dual", false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  // Texts travel NUL-terminated: the input ends at its first NUL.
  const std::string rest(text, strnlen(text, size - 1));
  if (data[0] & 1) {
    std::vector<std::string> values;
    if (rest.size() < kDrsxKeySize && split(rest, &values)) agree(rest, values);
    fuzzsupport::reset(kh);
    return 0;
  }
  std::vector<std::string> values;
  for (std::size_t at = 0; values.size() < kDrsxMaxKeys;) {
    const std::size_t end = rest.find('\x1f', at);
    values.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::string key;
  for (std::size_t i = 0; i < values.size(); ++i) {
    char esc[kDrsxEscSize + 1];
    if (values[i].size() >= kDrsxNameSize || drsxkeyesc(ds, values[i].c_str(), esc, sizeof esc) != 0) {
      fuzzsupport::reset(kh);
      return 0;  // a value the datastore refuses never becomes a key
    }
    const std::optional<std::string> db = escape.run(values[i]);
    if (values[i].empty() ? db.has_value() : (!db.has_value() || *db != esc))
      wrong("the triggers and the datastore escape a value differently", values[i]);
    key += (i > 0 ? "," : "") + std::string(esc);
  }
  if (key.size() < kDrsxKeySize) {
    std::vector<std::string> back;
    if (!split(key, &back)) wrong("a joined key was refused", key);
    if (back != values) wrong("a joined key split into other values", key);
    agree(key, values);
  }
  fuzzsupport::reset(kh);
  return 0;
}
