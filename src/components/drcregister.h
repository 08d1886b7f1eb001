// The one call that fills the component factory with every component this
// program carries (drcregister).
//
// Every subsystem folder has one register entry, `int <prefix>register()`,
// that fills its own rows of the factory (kernel/drdobj.h) or its own seam,
// and nothing else:
//
//   document  drsregister   datastores and filters (classes 1, 3)
//   lexer     drlregister   lexers, word lists, stop lists (classes 4, 5, 6)
//   index     dreregister   the engines (class 7)
//   query     dryregister   the evaluation tree behind the Base engine's queries
//
// drcregister runs them all, in that order.  The server, every test and
// every benchmark register through it, and nothing else names another
// folder's entry.  It needs every subsystem, so it lives in a folder of its
// own on a layer above them (cmake/include_layers.cmake): no subsystem can
// reach it, and it reaches neither the server nor the loader.
//
// A new subsystem folder adds its entry to drcregister.cc and its library
// to this folder's CMakeLists.txt.
#pragma once

// Runs every folder's register entry, each once, whatever the others
// answered.  Meant for start-up, before the first drdobjget; running it
// again fills the same rows again (a test that replaced a row with a
// stand-in of its own gets the real one back).  0; 1 when an entry refused
// a row.
int drcregister();
