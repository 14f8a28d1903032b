/*
 * Finds the per-user folders (XDG base folder or home fallback, plus the product title) and the
 * folders shipped with the program, then reads and writes files inside them. ReadWholeFile checks
 * a file's kind before and after opening it and reads it under a byte limit. Writes go through
 * AtomicFileWriter, which names a hidden temporary beside the target, writes it in chunks, syncs,
 * closes and renames it over the target. RemoveStaleTemporaries parses those temporary names and
 * deletes only files whose writing process no longer exists. Optional test hooks, kept behind one
 * shared mutex, can make any read or write step fail.
 */
#include "platform/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/debug_log.h"
#include "platform/product.h"

namespace orvik::platform {
namespace fs = std::filesystem;
namespace {

// File diagnostics share the devices' category: the device objects are the
// ones that load and save profiles.
constexpr LogCategory kLog = LogCategory::Devices;

// Builds "what subject: strerror(error)" only when the Devices category is enabled, so disabled
// logging costs no string building.
void LogError(std::string_view what, const fs::path& subject, int error) {
  if (!DebugLogEnabled(kLog)) return;
  std::string line(what);
  line.append(" ").append(subject.string()).append(": ").append(std::strerror(error));
  DebugLine(kLog, line);
}

// One mutex guards both fault hooks; the set-flags below let the common no-hook case skip locking
// entirely.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
WriteFaultHook& Hook() {
  static WriteFaultHook hook;
  return hook;
}
std::atomic<bool> g_hookSet{false};
ReadFaultHook& ReadHook() {
  static ReadFaultHook hook;
  return hook;
}
std::atomic<bool> g_readHookSet{false};

// Copies the hook under the lock and calls it after releasing it, so a hook that blocks, ends the
// process or installs another hook does not hold or re-enter the mutex.
int InjectedReadFault(const fs::path& path) {
  if (!g_readHookSet.load(std::memory_order_acquire)) return 0;
  ReadFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = ReadHook();
  }
  return hook ? hook(path) : 0;
}

// Same pattern as InjectedReadFault, for the write steps; 0 means the step runs normally.
int InjectedFault(WriteStage stage, size_t offset) {
  if (!g_hookSet.load(std::memory_order_acquire)) return 0;
  WriteFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  return hook ? hook(stage, offset) : 0;
}

std::mutex& DefaultFolderMutex() {
  static std::mutex m;
  return m;
}
// An empty path here means no explicit default was set; guarded by DefaultFolderMutex.
fs::path& ExplicitDefaultFolder() {
  static fs::path folder;
  return folder;
}

// Only an absolute $HOME is accepted; otherwise the home folder comes from the user database entry
// of the real user id.
fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home);
  // No usable $HOME (a service or a stripped environment): ask the user
  // database.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit, hence the 16384-byte fallback buffer.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
  // A missing entry or a relative pw_dir yields an empty path, which callers treat as "no home
  // folder".
  if (rc != 0 || result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') {
    return {};
  }
  return fs::path(result->pw_dir);
}

// Creates the folder (and its parents) when missing; false when it is not a
// folder afterwards.
bool EnsureFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    LogError("cannot create folder", folder, ec.value());
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    LogError("not a folder", folder, ENOTDIR);
    return false;
  }
  return true;
}

// Rejects empty, ".", "..", and any name holding '/', '\\' or NUL; the explicit length 3 keeps the
// NUL in the set. "Mouse" passes, "a/b" and ".." do not.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Closes the descriptor on scope exit, so every early return in ReadWholeFile releases it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result; the destructor then does nothing.
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Always returns false, so callers can write "return Fail(error, e)".
bool Fail(int* error, int value) {
  if (error != nullptr) *error = value;
  return false;
}

}  // namespace

namespace {

// The product's folder under $<variable> (an XDG base folder), or under
// home / fallback when the variable is unset or relative (a relative XDG
// folder is invalid and must be ignored); created when missing. Empty when
// neither can be had.
fs::path ProductFolderUnder(const char* variable, const fs::path& fallback, const char* what) {
  fs::path base;
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && xdg[0] == '/') {
    base = fs::path(xdg);
  } else {
    fs::path home = HomeFolder();
    if (home.empty()) {
      DebugLine(kLog, std::string("no home folder: the per-user ") + what + " folder is not available");
      return {};
    }
    base = home / fallback;
  }
  // Example: XDG_DATA_HOME unset and HOME=/home/u give /home/u/.local/share/<product title>.
  fs::path folder = base / kProductTitle;
  if (!EnsureFolder(folder)) return {};
  return folder;
}

}  // namespace

fs::path UserDataFolder() {
  return ProductFolderUnder("XDG_DATA_HOME", fs::path(".local") / "share", "data");
}

fs::path UserConfigFolder() {
  return ProductFolderUnder("XDG_CONFIG_HOME", ".config", "settings");
}

// The name is checked before anything is created, so a name such as "../x" never reaches the file
// system.
fs::path DeviceDataFolder(std::string_view folderName) {
  if (!IsPlainName(folderName)) return {};
  fs::path user = UserDataFolder();
  if (user.empty()) return {};
  fs::path folder = user / fs::path(std::string(folderName));
  if (!EnsureFolder(folder)) return {};
  return folder;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  // Relies on the Linux /proc link to the running executable.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    LogError("cannot find the program file", "/proc/self/exe", ec.value());
    return {};
  }
  return exe.parent_path();
}

// Example: programFolder /usr/bin with no "skin" inside gives /usr/bin/../share/orvik, normalised
// to /usr/share/orvik. An error from is_directory counts as "no skin".
fs::path ResourceFolderFor(const fs::path& programFolder) {
  if (programFolder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(programFolder / "skin", ec)) return programFolder;
  return (programFolder / ".." / "share" / "orvik").lexically_normal();
}

fs::path ResourceFolder() { return ResourceFolderFor(ExecutableFolder()); }

void SetDefaultDataFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(DefaultFolderMutex());
  ExplicitDefaultFolder() = folder;
}

// Returns a copy of the explicit folder under the lock; the resource lookup runs outside it.
fs::path DefaultDataFolder() {
  {
    std::lock_guard<std::mutex> lock(DefaultFolderMutex());
    if (!ExplicitDefaultFolder().empty()) return ExplicitDefaultFolder();
  }
  fs::path resources = ResourceFolder();
  if (resources.empty()) return {};
  return resources / "DefaultData";
}

// stat, then open, then fstat on the opened descriptor: the second check catches a file swapped
// for something else between the first check and the open.
FileContent ReadWholeFile(const fs::path& path, size_t maxBytes) {
  FileContent out;
  // The kind of file first: opening a named pipe for reading waits for a
  // writer, and opening a device may do anything.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    out.error = errno;
    out.status = (out.error == ENOENT || out.error == ENOTDIR) ? FileContent::Status::Absent
                                                               : FileContent::Status::Failed;
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    out.status = FileContent::Status::NotAFile;
    return out;
  }
  if (int injected = InjectedReadFault(path)) {
    out.error = injected;
    out.status = FileContent::Status::Failed;
    return out;
  }
  // Non-blocking as well, for a file swapped for a pipe in between; a
  // regular file reads the same either way.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    out.error = errno;
    out.status = (out.error == ENOENT || out.error == ENOTDIR) ? FileContent::Status::Absent
                                                                 : FileContent::Status::Failed;
    return out;
  }
  Fd file(fd);
  if (::fstat(fd, &info) != 0) {
    out.error = errno;
    out.status = FileContent::Status::Failed;
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    out.status = FileContent::Status::NotAFile;
    return out;
  }
  // A negative size is treated as too large, never cast to a huge size_t.
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
    out.status = FileContent::Status::TooLarge;
    return out;
  }
  // The first buffer is the reported size; a file reporting 0 bytes still gets read through the
  // growth path below.
  out.bytes.resize(static_cast<size_t>(info.st_size));
  size_t used = 0;
  for (;;) {
    // The file may grow while it is read: keep reading until the end, within
    // the limit.
    if (used == out.bytes.size()) {
      // At the limit, one probe byte decides: end of file means exactly maxBytes is fine, while
      // any further byte makes the whole read TooLarge and discards what was read.
      if (out.bytes.size() >= maxBytes) {
        char probe;
        ssize_t n = ::read(fd, &probe, 1);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          out.error = errno;
          out.status = FileContent::Status::Failed;
          out.bytes.clear();
          return out;
        }
        out.bytes.clear();
        out.status = FileContent::Status::TooLarge;
        return out;
      }
      // Doubles with a 4096-byte floor, capped at maxBytes. Example with size 0 and maxBytes
      // 10000: 4096, then 8192, then 10000.
      out.bytes.resize(std::min(maxBytes, std::max<size_t>(out.bytes.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, out.bytes.data() + used, out.bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      out.status = FileContent::Status::Failed;
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  // Trims to what was actually read, since the file may have shrunk after fstat.
  out.bytes.resize(used);
  out.status = FileContent::Status::Ok;
  return out;
}

namespace {
bool WriteResolved(const fs::path& path, std::string_view bytes, int* error);
}  // namespace

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, int* error) {
  // Starts *error at 0, so a successful call leaves 0.
  if (error != nullptr) *error = 0;
  if (path.empty() || !path.has_filename()) return Fail(error, EINVAL);
  // The temporary file is made beside path itself, so the rename replaces a
  // symbolic link there, never the file it points to: a link planted in the
  // data folder cannot make the program overwrite a file elsewhere.
  return WriteResolved(path, bytes, error);
}

// ENOENT and ENOTDIR count as success, because the goal is that nothing is left at path.
bool RemoveFile(const fs::path& path, int* error) {
  if (error != nullptr) *error = 0;
  if (path.empty() || !path.has_filename()) return Fail(error, EINVAL);
  // unlink never removes a folder (EISDIR) and removes a link, not its target.
  if (::unlink(path.c_str()) == 0) return true;
  const int e = errno;
  if (e == ENOENT || e == ENOTDIR) return true;  // nothing there
  LogError("cannot remove", path, e);
  return Fail(error, e);
}

// stat follows links, so the stamp describes the target. Any failure leaves the default stamp with
// exists false.
FileStamp StampOf(const fs::path& path) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<unsigned long long>(info.st_dev);
  stamp.inode = static_cast<unsigned long long>(info.st_ino);
  stamp.size = static_cast<long long>(info.st_size);
  // Example: 2 seconds and 5 nanoseconds give 2000000005.
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                     static_cast<long long>(info.st_mtim.tv_nsec);
  return stamp;
}

namespace {

// The process id in a temporary file name ".<name>.tmp-<pid>-<n>"; 0 when
// the name is not one of ours.
long TemporaryOwner(const std::string& name) {
  // Example: ".p.json.tmp-123-4" finds ".tmp-" with rfind, takes tail "123-4" and returns 123.
  // mark < 2 requires at least one name character after the leading dot, and each number may have
  // at most 10 digits.
  if (name.size() < 8 || name[0] != '.') return 0;
  const size_t mark = name.rfind(".tmp-");
  if (mark == std::string::npos || mark < 2) return 0;
  const std::string tail = name.substr(mark + 5);
  const size_t dash = tail.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 >= tail.size()) return 0;
  const std::string pid = tail.substr(0, dash);
  const std::string count = tail.substr(dash + 1);
  auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 10 &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(count)) return 0;
  return std::stol(pid);
}

// Signal 0 only probes. Only ESRCH counts as gone, so EPERM (the process exists under another
// user) keeps the file. Our own pid, and 0 for foreign names, are never gone.
bool ProcessIsGone(long pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

size_t RemoveStaleIn(const fs::path& folder, int depth) {
  size_t removed = 0;
  std::error_code ec;
  // Skips folders it cannot read. An error while iterating stops the scan of this folder but keeps
  // earlier removals in the count.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code typeError;
    // symlink_status does not follow links, so a link is neither descended into as a folder nor
    // removed as a file.
    const fs::file_status status = fs::symlink_status(entry, typeError);
    if (typeError) continue;
    if (fs::is_directory(status)) {
      if (depth > 0) removed += RemoveStaleIn(entry, depth - 1);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    const long owner = TemporaryOwner(entry.filename().string());
    if (!ProcessIsGone(owner)) continue;
    if (::unlink(entry.c_str()) == 0) {
      ++removed;
      DebugLine(kLog, "removed the temporary file of an ended write: " + entry.string());
    } else {
      LogError("cannot remove", entry, errno);
    }
  }
  return removed;
}

}  // namespace

size_t RemoveStaleTemporaries(const fs::path& folder) {
  if (folder.empty()) return 0;
  // The data folder and the device folders in it.
  return RemoveStaleIn(folder, 1);
}

namespace {

// Stops at the first failure. The writer's destructor then calls Abort, which removes any
// temporary file left behind.
bool WriteResolved(const fs::path& path, std::string_view bytes, int* error) {
  AtomicFileWriter writer;
  return writer.Open(path, error) && writer.Write(bytes.data(), bytes.size(), error) &&
         writer.Commit(error);
}

}  // namespace

bool AtomicFileWriter::Open(const fs::path& path, int* error) {
  if (error != nullptr) *error = 0;
  // A writer that is still open must be committed or aborted before Open is called again.
  if (fd_ >= 0) return Fail(error, EBUSY);
  if (path.empty() || !path.has_filename()) return Fail(error, EINVAL);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  // A hidden name beside the target, unique to this process and call, so the
  // rename stays within one file system and never replaces someone else's
  // temporary file.
  static std::atomic<unsigned> counter{0};
  fs::path temp;
  int fd = -1;
  // The counter is shared by every writer in the process. A name that already exists (EEXIST from
  // O_EXCL) moves on to the next number, any other error ends the call at once, and after 100
  // collisions the call fails with EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)));
    if (int injected = InjectedFault(WriteStage::CreateTemp, 0)) return Fail(error, injected);
    // 0666 is further limited by the process umask.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) {
      int e = errno;
      LogError("cannot create", temp, e);
      return Fail(error, e);
    }
  }
  if (fd < 0) return Fail(error, EEXIST);
  path_ = path;
  temp_ = temp;
  fd_ = fd;
  written_ = 0;
  return true;
}

// Logs against the target path rather than the temporary one, then closes and removes the
// temporary file, so the writer is closed after any failed step.
bool AtomicFileWriter::Abandon(int e, std::string_view what, int* error) {
  LogError(what, path_, e);
  Abort();
  return Fail(error, e);
}

// written_ accumulates across calls and is passed to the hook as the offset. Example: 10000 bytes
// go out as 4096, 4096 and 1808, with offsets 0, 4096 and 8192.
bool AtomicFileWriter::Write(const void* data, size_t size, int* error) {
  if (error != nullptr) *error = 0;
  if (fd_ < 0) return Fail(error, EBADF);
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min(kWriteChunk, size - done);
    if (int injected = InjectedFault(WriteStage::Write, written_)) {
      return Abandon(injected, "write failed", error);
    }
    const ssize_t n = ::write(fd_, bytes + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Abandon(errno, "write failed", error);
    // A zero-byte write would otherwise repeat forever, so it fails as EIO.
    if (n == 0) return Abandon(EIO, "write failed", error);
    done += static_cast<size_t>(n);
    written_ += static_cast<size_t>(n);
  }
  return true;
}

// Order matters: fsync before rename, so a crash cannot leave path pointing at unwritten data. fd_
// is set to -1 before the close result is checked, so Abandon never closes it a second time.
bool AtomicFileWriter::Commit(int* error) {
  if (error != nullptr) *error = 0;
  if (fd_ < 0) return Fail(error, EBADF);
  if (int injected = InjectedFault(WriteStage::Sync, written_)) {
    return Abandon(injected, "sync failed", error);
  }
  if (::fsync(fd_) != 0) return Abandon(errno, "sync failed", error);
  if (int injected = InjectedFault(WriteStage::Close, written_)) {
    return Abandon(injected, "close failed", error);
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Abandon(errno, "close failed", error);
  if (int injected = InjectedFault(WriteStage::Rename, written_)) {
    return Abandon(injected, "rename failed", error);
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Abandon(errno, "rename failed", error);
  // Once the rename succeeds, the temporary name is gone, and clearing it keeps a later Abort or
  // the destructor from unlinking it. The writer can then be opened again.
  temp_.clear();

  // Make the rename itself durable; the new file is complete either way.
  fs::path folder = path_.parent_path();
  if (folder.empty()) folder = ".";
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);  // best effort: some file systems refuse fsync on folders
    ::close(dirFd);
  }
  return true;
}

// Can be called repeatedly; each part acts only while its descriptor or temporary name is still
// set.
void AtomicFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void SetWriteFaultHookForTesting(WriteFaultHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  // Flag and hook change together under the lock. The release store pairs with the acquire load in
  // InjectedFault, and the reader then copies the hook under the same lock.
  g_hookSet.store(static_cast<bool>(hook), std::memory_order_release);
  Hook() = std::move(hook);
}

void SetReadFaultHookForTesting(ReadFaultHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  g_readHookSet.store(static_cast<bool>(hook), std::memory_order_release);
  ReadHook() = std::move(hook);
}

}  // namespace orvik::platform
