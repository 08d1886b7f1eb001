// The loader's job record as `rirozav` sets it up, for the fuzz targets of
// the load-file and thesaurus readers: the line, piece and input buffers,
// and an input file that each fuzz input is written into before the job
// reads it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/dracn.h"
#include "loader/drld.h"

namespace fuzzsupport {

class LoaderRig {
 public:
  explicit LoaderRig(KernelHandle* kh) : kh_(kh), input_(folder() + "/input") {}

  // A job record zeroed as drldmain zeroes it, with the buffers set.
  void fresh(DrldJob* out) {
    *out = DrldJob{};
    DrldJob& job = *out;
    job.longsize = kDrldLongDefault;
    job.longcol = -1;
    job.linestart = true;
    job.line = line_.data();
    job.piece = piece_.data();
    job.inbuf = inbuf_.data();
    job.usable = kDrldUsable;
  }

  // Writes the input into the input file and opens it for the job, as the
  // loader opens its -file (raw).
  void open(DrldJob* job, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(input_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) die("input file");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) die("input file write");
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::snprintf(job->file, sizeof job->file, "%s", "input");
    if (dracnfopen(kh_, nullptr, 0, input_.c_str(), kDracnRead, 1, 0, 1080, 1, &job->input) != 0)
      die("input file open");
  }

  // Closes the job's input file.
  void close(DrldJob* job) {
    if (job->input != nullptr) dracnfclose(kh_, job->input);
    job->input = nullptr;
  }

 private:
  KernelHandle* kh_;                                             // the run's kernel handle
  std::string input_;                                            // path of the input file
  std::vector<char> line_ = std::vector<char>(kDrldLineSize);    // line buffer
  std::vector<char> piece_ = std::vector<char>(kDrldLineSize);   // piece buffer
  std::vector<char> inbuf_ = std::vector<char>(kDrldBlockSize);  // input block
};

}  // namespace fuzzsupport
