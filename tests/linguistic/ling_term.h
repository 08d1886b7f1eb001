// A session set up for the term analysis, for the tests and the fuzz
// target: the parser's lexicon handle over the installed image, a user
// dictionary made from text, and the theme-control flags.  No GoogleTest
// here.  The library (lingtest::Library) and the image must be in place
// before open and outlive the rig.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atiuc.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace lingtest {

class TermRig {
 public:
  TermRig() = default;
  TermRig(const TermRig&) = delete;
  TermRig& operator=(const TermRig&) = delete;
  ~TermRig() { close(); }

  // Sets the session up: "" when it is, else what failed.
  std::string open(const std::string& dictionary, std::uint32_t thmctr) {
    session = frame_session();
    if (session == nullptr) return "no session";
    parser = atOpen(session, session->settings->aties, session->settings);
    if (parser == nullptr) return "no parser";
    session->parser = parser;
    dict = atiuOpen(session);
    if (dict == nullptr) return "no dictionary";
    session->settings->udict = dict;
    session->settings->thmctr_atis = thmctr;
    TextSource src{dictionary};
    if (atstUDict(session, &src, text_reader, 0) != kAtiucDone) return "dictionary text refused";
    return "";
  }

  void close() {
    if (dict != nullptr) atiuFree(dict);
    if (parser != nullptr) atClose(session, parser);
    dict = nullptr;
    parser = nullptr;
  }

  AtiSession* session = nullptr;
  AtlxHandle* parser = nullptr;
  AtiuDict* dict = nullptr;
};

// Points the parser word of the work state at a block of exactly its 80
// bytes for the object's life, so that the sanitizer sees a read or write
// on either side of it (the library heap's blocks carry a header before
// them, where a stray read would pass unnoticed).
class ExactWord {
 public:
  ExactWord() : kept_(atWork().word), own_(new char[kAtWord]) {
    std::memcpy(own_, kept_, kAtWord);
    atWork().word = own_;
  }
  ~ExactWord() {
    atWork().word = kept_;
    delete[] own_;
  }
  ExactWord(const ExactWord&) = delete;
  ExactWord& operator=(const ExactWord&) = delete;

 private:
  char* kept_;
  char* own_;
};

// For the parts that need the work state but no words of their own: an
// image of one word installed (kept in `held`), and `rig` opened on it
// with no dictionary and no flags.  "" when both are in place.
inline std::string open_bare(ImageBytes* held, TermRig* rig) {
  AtdatBuilder b;
  b.word("x", {0}, "");
  const std::string used = use_image(held, b.build());
  return used.empty() ? rig->open("", 0) : used;
}

}  // namespace lingtest
