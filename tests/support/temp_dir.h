// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace vorbix::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` to `name` in the directory and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

// Makes `path` the working directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// The whole contents of a file; throws if it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace vorbix::testing
