// What tests that write files or run programs share: a directory of their own, and a child
// program's exit status and output captured through pipes. Nothing lands in a directory another
// test (or another checkout's test run) writes to, so any number of tests may run at once.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory made with mkdtemp under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes `text` to `name` inside the directory and returns its path.
    std::string write(const std::string &name, const std::string &text) const;

  private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

struct Outcome {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out, err;
};

// Runs `program` with `args` (no shell: every argument reaches it as it is) and collects both of
// its output streams to the end.
Outcome run_program(const std::string &program, const std::vector<std::string> &args);

} // namespace testsupport
