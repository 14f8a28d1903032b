// Where the program keeps its files and how it reads and writes them.
//
// The per-user data folder holds every profile, macro and setting the user
// makes: $XDG_DATA_HOME (or ~/.local/share) + the product title, with one
// sub-folder per device kind. The resource folder holds what ships with the
// program (skin, DefaultData, Font): next to the executable in a build tree,
// <prefix>/share/orvik once installed. Files are read whole and written whole
// through a temporary file that is renamed over the old one, so a crash or a
// full disk leaves either the old or the new file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvik::platform {

// The per-user data folder, created when missing. Empty when no home folder
// can be found or the folder cannot be created; callers must not build file
// names on an empty folder (they would land in the working directory).
std::filesystem::path UserDataFolder();

// The per-user settings folder, created when missing: $XDG_CONFIG_HOME (or
// ~/.config) + the product title. Empty as UserDataFolder is.
std::filesystem::path UserConfigFolder();

// UserDataFolder() / folderName, created when missing. Empty when the user
// folder is, or when folderName is not a single plain folder name.
std::filesystem::path DeviceDataFolder(std::string_view folderName);

// The folder of the running executable; empty when it cannot be found.
std::filesystem::path ExecutableFolder();

// The folder of the resources that ship with the program (skin, DefaultData,
// Font): the program's own folder when it holds "skin" (the build tree copies
// them next to the programs), otherwise <program folder>/../share/orvik (an
// installed program in <prefix>/bin). Empty when the program's folder cannot
// be found. Nothing is checked beyond "skin": a folder that lacks the
// resources makes the reads of them fail, as a damaged installation would.
std::filesystem::path ResourceFolder();
// The rule ResourceFolder applies, for a given program folder.
std::filesystem::path ResourceFolderFor(const std::filesystem::path& programFolder);

// The folder of the data that ships with the program: the one set with
// SetDefaultDataFolder, else ResourceFolder() / "DefaultData". An empty
// argument restores the default. Safe to call from any thread.
void SetDefaultDataFolder(const std::filesystem::path& folder);
std::filesystem::path DefaultDataFolder();

// Result of reading a whole file.
struct FileContent {
  enum class Status {
    Ok,        // bytes holds the whole file
    Absent,    // no such file
    Failed,    // exists but could not be opened or read (error holds errno):
               // permissions or an I/O error, not a sign of damage
    TooLarge,  // larger than the caller's limit; nothing was read
    NotAFile,  // something other than a regular file is there (a folder, a
               // pipe, a socket, a device); it was not opened for reading
  };
  Status status = Status::Absent;
  int error = 0;  // errno of the open or read that failed, 0 otherwise
  std::string bytes;
};

// Reads a regular file whole, refusing files above maxBytes. Nothing that is
// not a regular file is read, and nothing can block the caller: a named pipe
// or a device where a file is expected reads as NotAFile at once.
FileContent ReadWholeFile(const std::filesystem::path& path, size_t maxBytes);

// What identifies one version of a file: a change of any field means the
// file was replaced or written since. exists is false when there is none.
struct FileStamp {
  bool exists = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file at path (a link's target); exists false when there
// is no such file or it cannot be examined.
FileStamp StampOf(const std::filesystem::path& path);

// Removes the temporary files WriteFileAtomically leaves behind when the
// process dies in the middle of a write (".<name>.tmp-<pid>-<n>"), in folder
// and in its sub-folders, but only those whose process is gone: a running
// program's write in progress is never touched. Returns how many went.
size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

// Writes bytes as the whole content of path: a new file in the same folder is
// written, flushed to the disk and renamed over path. On failure the old file
// (if any) is untouched, the temporary file is removed, false is returned and
// *error (when given) holds the errno of the step that failed. A symbolic
// link at path is replaced by the new file; the file it points to, which
// may lie anywhere, is never written.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       int* error = nullptr);

// Writes a file whose content arrives in pieces (a download) the way
// WriteFileAtomically writes a whole one: into a temporary file beside path,
// named as WriteFileAtomically names its own (so RemoveStaleTemporaries
// clears what a crash leaves), flushed to the disk and renamed over path by
// Commit. Until then path is untouched; Abort, a failed step or the
// destructor removes the temporary file. Not for use by several threads at
// once. Each failing call returns false with *error (when given) set to the
// errno of the step; after a failed Write or Commit the writer is closed.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter() { Abort(); }
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file for path. Fails with EBUSY when already open.
  [[nodiscard]] bool Open(const std::filesystem::path& path, int* error = nullptr);
  // Appends bytes to the temporary file. Fails with EBADF when not open.
  [[nodiscard]] bool Write(const void* data, size_t size, int* error = nullptr);
  // Flushes, closes and renames the temporary file over path.
  [[nodiscard]] bool Commit(int* error = nullptr);
  // Closes and removes the temporary file; does nothing when not open.
  void Abort();

  bool IsOpen() const { return fd_ >= 0; }
  // The temporary file while open; empty otherwise.
  const std::filesystem::path& TemporaryPath() const { return temp_; }

 private:
  bool Abandon(int e, std::string_view what, int* error);

  std::filesystem::path path_;
  std::filesystem::path temp_;
  int fd_ = -1;
  size_t written_ = 0;
};

// Removes the file at path; a symbolic link there is removed itself, never
// what it points to. True when no file is there afterwards (also when there
// was none). False when it could not be removed, or when a folder is there
// (folders are never removed); *error (when given) then holds the errno.
[[nodiscard]] bool RemoveFile(const std::filesystem::path& path, int* error = nullptr);

// Fault injection for tests of the write path. The hook is called before each
// step of WriteFileAtomically; for Write steps `offset` is the number of bytes
// already written (data goes out in chunks of at most kWriteChunk bytes).
// Returning an errno value makes the step fail with it; 0 lets it run. The
// hook may also end the process to stand in for a crash at that point.
enum class WriteStage { CreateTemp, Write, Sync, Close, Rename };
inline constexpr size_t kWriteChunk = 4096;
using WriteFaultHook = std::function<int(WriteStage stage, size_t offset)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);
// The same for ReadWholeFile: called before a file is opened; an errno value
// makes the read fail with it (Failed), as permissions or a bad disk would.
using ReadFaultHook = std::function<int(const std::filesystem::path& path)>;
void SetReadFaultHookForTesting(ReadFaultHook hook);

}  // namespace orvik::platform
