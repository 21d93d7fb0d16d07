#include "driver/in_place.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/pass.h"
#include "driver/interrupt_report.h"
#include "driver/quoted_name.h"

namespace vorbix {

namespace {

// The new file, removed unless it was renamed over the original.
struct TemporaryFile {
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty() && !renamed) ::unlink(path.c_str());
  }
};

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PassResult convert_in_place(Conversion& conversion, const std::string& name, bool force, FileIo& io) {
  // The file a symbolic link leads to is the one replaced, in its own directory.
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved)) return failure(Message::cannot_open_source, name, errno);
  const std::string target = resolved;
  struct stat original;
  if (stat(target.c_str(), &original) != 0) return failure(Message::cannot_open_source, name, errno);
  if (!S_ISREG(original.st_mode))
    return PassResult{Message::cannot_open_source, name, "not a regular file, so not converted in place"};
  if (original.st_nlink > 1 && !force)
    return PassResult{Message::cannot_open_destination, name,
                      "it has " + std::to_string(original.st_nlink) +
                          " hard links, which replacing it would split; --force converts it all the same"};

  TemporaryFile temporary;
  std::string pattern = directory_of(target) + "/.vorbix-XXXXXX";
  temporary.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (temporary.fd < 0) return failure(Message::cannot_open_destination, name, errno);
  temporary.path = pattern;
  InterruptReport report(quoted_name(name) + " is unchanged", temporary.path);

  PassResult result = run_pass(conversion, PassFiles{name, name, -1, temporary.fd}, io);
  if (!result.ok()) return result;
  // The owner first: changing it clears the set-user-ID and set-group-ID bits.
  if (fchown(temporary.fd, original.st_uid, original.st_gid) != 0)
    (void)!fchown(temporary.fd, static_cast<uid_t>(-1), original.st_gid);
  if (fchmod(temporary.fd, original.st_mode & 07777) != 0)
    return failure(Message::cannot_write_destination, name, errno);
  if (fsync(temporary.fd) != 0) return failure(Message::cannot_write_destination, name, errno);
  int fd = temporary.fd;
  temporary.fd = -1;
  if (io.close(fd) != 0) return failure(Message::cannot_write_destination, name, errno);
  if (rename(temporary.path.c_str(), target.c_str()) != 0)
    return failure(Message::cannot_write_destination, name, errno);
  temporary.renamed = true;
  return {};
}

}  // namespace vorbix
