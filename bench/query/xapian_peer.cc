// The Xapian peer of bench_query (see xapian_peer.h).  Each run parses the
// query text with Xapian's query parser (boolean operators, phrases, NEAR
// and wildcards; no stemming, no stop words: the database's terms are
// FTS5's ascii tokens as they are) and answers the form as the other two
// sides do:
//   keys   every hit with its text key (the document's data), weighted by
//          BoolWeight; with a limit, the best hits by BM25 and their keys
//   ids    every hit's document id (the row id), weighted by BoolWeight
//   page   the best hits by BM25 (250 for bench_query's page)
#include "xapian_peer.h"

#include <xapian.h>

#include <cstdio>

namespace benchxapian {

namespace {

constexpr unsigned kFlags =
    Xapian::QueryParser::FLAG_BOOLEAN | Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_WILDCARD;

class XapianPeer : public Peer {
 public:
  explicit XapianPeer(const char* path) : db_(path) { parser_.set_database(db_); }

  long run(const std::string& text, int form, int limit) override {
    try {
      Xapian::Enquire enquire(db_);
      enquire.set_query(parser_.parse_query(text, kFlags));
      if (limit == 0) enquire.set_weighting_scheme(Xapian::BoolWeight());
      const Xapian::MSet mset = enquire.get_mset(0, limit > 0 ? limit : db_.get_doccount());
      long hits = 0;
      for (Xapian::MSetIterator it = mset.begin(); it != mset.end(); ++it) {
        if (form == kKeys) {
          volatile std::size_t key = it.get_document().get_data().size();
          (void)key;
        } else {
          volatile Xapian::docid id = *it;
          (void)id;
        }
        ++hits;
      }
      return hits;
    } catch (const Xapian::Error& e) {
      std::fprintf(stderr, "bench_query: Xapian: %s: %s\n", text.c_str(), e.get_description().c_str());
      return -1;
    }
  }

 private:
  Xapian::Database db_;
  Xapian::QueryParser parser_;
};

}  // namespace

std::unique_ptr<Peer> open(const char* path, std::string* why) {
  try {
    return std::make_unique<XapianPeer>(path);
  } catch (const Xapian::Error& e) {
    *why = e.get_description();
    return nullptr;
  }
}

}  // namespace benchxapian
