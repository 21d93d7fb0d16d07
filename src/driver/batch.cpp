#include "driver/batch.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/conversions.h"
#include "convert/pass.h"
#include "driver/getpath.h"
#include "driver/in_place.h"
#include "driver/interrupt_report.h"
#include "driver/progress.h"
#include "driver/quoted_name.h"

namespace vorbix {

namespace {

void report(const std::string& text) { std::fprintf(stderr, "vorbix: %s\n", text.c_str()); }

// A failure in one line, every name in it quoted if it could drive the terminal.
std::string describe(const PassResult& result) {
  std::string out(message_words(result.message));
  if (!result.file.empty()) out += ": " + quoted_name(result.file);
  if (!result.reason.empty()) out += ": " + result.reason;
  return out;
}

// Two names of one file, by device and inode: writing one would destroy
// the other. Names that differ only in letter case are two files here.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string base_name(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  std::size_t start = path.rfind('/', end);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class BatchRun {
 public:
  explicit BatchRun(const CommandLine& command) : command_(command) {
    settings_.rules = command.rules;
    settings_.encoding = command.encoding;
    if (command.search) settings_.search = *command.search;
    if (command.replace) settings_.replacement = *command.replace;
    // Without --dictionary, ./noun.dct if there is one; else no dictionary.
    if (command.dictionary)
      settings_.dictionary_path = *command.dictionary;
    else if (access(settings_.dictionary_path.c_str(), F_OK) != 0 && errno == ENOENT)
      settings_.dictionary_path.clear();
  }

  // One file to another; `-` is standard input or output.
  void file_to_file(const std::string& source_name, const std::string& destination_name) {
    PassFiles files{source_name, destination_name};
    if (files.source == "-") {
      files.source = "standard input";
      files.source_fd = STDIN_FILENO;
    }
    if (files.destination == "-") {
      files.destination = "standard output";
      files.destination_fd = STDOUT_FILENO;
    }
    if (files.source_fd < 0 && files.destination_fd < 0 && same_file(files.source, files.destination)) {
      fail("Source and Destination filenames are the SAME: " + quoted_name(files.source) + " and " +
           quoted_name(files.destination));
      return;
    }
    InterruptReport interrupted(quoted_name(files.destination) + " holds only part of the conversion");
    WatchedSource watched(files.source, command_.progress && files.source_fd < 0);
    if (watched.fd() >= 0) files.source_fd = watched.fd();
    const std::unique_ptr<Conversion> pass = conversion();
    check(run_pass(*pass, files, system_io(), default_buffer_size, threading()));
  }

  void in_place(const std::string& name) {
    check(convert_in_place(*conversion(), name, command_.force, system_io(), threading(), command_.progress));
  }

  int status() const { return failed_ ? exit_failure : exit_success; }

  void fail(const std::string& text) {
    failed_ = true;
    if (!command_.quiet) report(text);
  }

 private:
  // A fresh conversion for every file (the dictionary is read afresh); the
  // sentence state carries from file to file, as in the menu.
  std::unique_ptr<Conversion> conversion() { return make_conversion(command_.choice, settings_, times_); }

  Threading threading() const {
    Threading threading;
    threading.threads = command_.threads.value_or(default_threads());
    return threading;
  }

  void check(const PassResult& result) {
    if (!result.ok()) fail(describe(result));
  }

  const CommandLine& command_;
  ConversionSettings settings_;
  SentenceState times_;  // every batch run begins with a sentence start pending
  bool failed_ = false;
};

}  // namespace

int run_batch(const CommandLine& command) {
  BatchRun run(command);
  if (command.in_place) {
    for (const std::string& file : command.files) run.in_place(file);
  } else if (command.output_dir) {
    const std::string& dir = *command.output_dir;
    struct stat s;
    int error = stat(dir.c_str(), &s) != 0 ? errno : S_ISDIR(s.st_mode) ? 0 : ENOTDIR;
    if (error) {
      run.fail(describe(failure(Message::cannot_open_destination, dir, error)));
      return run.status();
    }
    for (const std::string& file : command.files) run.file_to_file(file, dir + "/" + base_name(file));
  } else if (command.files.size() == 2) {
    run.file_to_file(command.files[0], command.files[1]);
  } else {
    const std::string& source = command.files[0];
    run.file_to_file(source, source == "-" ? "-" : batch_destination(source));
  }
  return run.status();
}

}  // namespace vorbix
