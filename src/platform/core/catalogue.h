// Message catalogues of the core services.
//
// The message texts of every facility are our own wording, kept as data files
// under data/messages/ (one line per number) and compiled into the program by
// the build, so a missing file can never silence the messages.  A facility's
// catalogue is found by its three-letter name ("DRG" for the kernel, "VLM" for
// the database layer).
#pragma once

#include <cstddef>

namespace plat {

// One line of a catalogue: a message number and its template, whose
// placeholders ("%(1)s", "%(2)d") are filled by the message formatter.
struct CatalogueRow {
  int number;            // message number
  const char* templ;     // template text, never null in a real row
};

// The template of `number` in the catalogue of `facility`, or null when the
// facility or the number is unknown.
const char* catalogue_template(const char* facility, int number);

// Every row of a facility's catalogue, ascending by number (for tests that
// check the catalogue against the numbers the code pushes).  Null and 0 rows
// for an unknown facility.
const CatalogueRow* catalogue_rows(const char* facility, std::size_t* count);

}  // namespace plat
