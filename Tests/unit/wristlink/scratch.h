// A directory of the test's own (mkdtemp under $TMPDIR), removed with its contents afterwards.
#pragma once

#include <string>

namespace wltest {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes `bytes` to `name` and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const;

  private:
    std::string path_;
};

std::string read_file(const std::string &path);

} // namespace wltest
