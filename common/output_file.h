// An output file that takes its name only once it is whole.
//
// Every file a program of the toolkit writes goes through OutputFile: the
// bytes go to a new file of its own in the output's folder (".NAME.XXXXXX"),
// which replaces the output by a rename only after its last byte is written
// and it is closed without error. A new output gets mode 0666 less the
// umask, as a plain create gives; a replaced one keeps the permission bits
// (0777) of the file it replaces, and its group where the owner may give it.
// A run that fails anywhere (a full disk, a missing input found half way)
// leaves the output name as it was, the older file or nothing, and removes
// its new file; so does a run that ends through exit(), and one ended by
// SIGTERM, SIGINT, SIGHUP, SIGPIPE or SIGXFSZ, which then ends by that same
// signal as it would have without the clean-up. A signal that is ignored
// when the first new file is made stays ignored.
//
// The output name is followed through symbolic links, so a link keeps
// pointing where it did and the file it names is replaced. An output that
// exists and is not a regular file (a device such as /dev/null, a pipe) is
// opened and written in place, as there is nothing to replace.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Where the clean-up finds the name of one new file (output_file.cpp).
struct OutputFileSlot;

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Creates the new file for `path` and opens it for writing. 0, or -1
  // with errno set when it cannot be created (the folder cannot be
  // written, does not exist, or `path` names a file that cannot be
  // written): the caller reports that as its "cannot create" failure.
  int Open(const std::string& path);

  // Creates the new file for `path` without keeping it open, for a
  // library that opens files by name (libtiff): open `name()` and close it
  // again before Commit. 0 or -1 as Open.
  int Reserve(const std::string& path);

  // The name to open the new file by (the output name itself when it is
  // written in place).
  const std::string& name() const { return name_; }

  // Writes `bytes` bytes at the end of the open file, going on after a
  // partial write. Returns how many were written: fewer than `bytes` when
  // the file cannot take more (a full disk, a file-size limit).
  size_t Write(const void* data, size_t bytes);

  // A buffered stream over the open file for formatted text, owned by this
  // object; nullptr when the file is not open or no stream can be had.
  // After Stream, write through the stream only.
  std::FILE* Stream();

  // Closes the file (and its stream) and gives it the output name. 0; -1
  // when the stream had failed, the close or the rename failed: the new
  // file is then removed and the output name keeps what it had.
  int Commit();

  // Closes and removes the new file; the output name keeps what it had.
  // Nothing happens after Commit.
  void Discard();

 private:
  int Create(const std::string& path, bool keep_open);

  std::string target_;    // the file the new one replaces
  std::string name_;      // the new file (target_ when written in place)
  OutputFileSlot* slot_ = nullptr;  // the new file's entry for the clean-up
  bool in_place_ = false;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};
