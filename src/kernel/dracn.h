// Kernel printers and file routines.
//
// The printers write one formatted message to a stream of the file service
// and flush it; dracnprint may put the local time in front.  The file
// routines wrap the core file service with the kernel's result convention
// (0 success, 1 failure with the error pushed, 2 end of file) and its error
// numbers (11107 directory, 11108 file name, 11101 open or create).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kernel/kernel_handle.h"
#include "platform/core/args.h"
#include "platform/core/file.h"

// Open modes of dracnfopen (bit values).
inline constexpr int kDracnRead = 1;   // read
inline constexpr int kDracnWrite = 6;  // create, then open for writing

// Prints `tmpl` with `args` on `stream` (standard output when null), after
// "%H-%M-%S %x " of the local time when the handle's time-stamp flag is
// set, then flushes.  0; 1 when formatting, writing or flushing failed.
int dracnprint(KernelHandle* kh, plat::File* stream, const char* tmpl, std::initializer_list<plat::Arg> args = {});
int dracnprint(KernelHandle* kh, plat::File* stream, const char* tmpl, plat::ArgList args);

// As dracnprint without a time stamp; flushes only when `flush` is non-zero.
int dracnprintraw(KernelHandle* kh, plat::File* stream, int flush, const char* tmpl,
                  std::initializer_list<plat::Arg> args = {});
int dracnprintraw(KernelHandle* kh, plat::File* stream, int flush, const char* tmpl, plat::ArgList args);

// Opens file `name` (one trailing newline dropped) in directory
// dir[0..dirlen) (none when null or empty) with `mode` (1 read, 6 create
// and write), parameters p1, p3, flags p2 (bit 0x02: text, one line per
// read) and flag p4.  0 with *file set; 1 with 11107 (directory), 11108
// (file name, also a name of 2048 bytes or more) or 11101 (open) pushed.
int dracnfopen(KernelHandle* kh, const char* dir, std::size_t dirlen, const char* name, int mode, int p1, int p2,
               int p3, int p4, plat::File** file);

// Creates (empties) the file named by `name`: opened for writing, named and
// closed.  0; 1 when any step failed (nothing pushed).
int dracnfcreate(KernelHandle* kh, const plat::FileName* name, int p1, int flags, int p3);

// Closes a file.  0; 1 when the file service reports a failure.
int dracnfclose(KernelHandle* kh, plat::File* file);

// Reads at most size bytes (a text file: one line with its newline).  0
// with *count set; 2 at the end of the file (*count 0); 1 on failure.
int dracnfread(KernelHandle* kh, plat::File* file, char* buf, std::size_t size, std::size_t* count);

// Writes n bytes.  0 when all were written (*count = n); 2 when the service
// reported a failed write; 1 for any other short write.
int dracnfwrite(KernelHandle* kh, plat::File* file, const char* buf, std::size_t n, std::size_t* count);
