/*
 * Rebuilds in memory what a disk could hold after a crash during a recorded list of file calls,
 * and asks the caller's judge about each distinct result. For each prefix of the calls,
 * ReplayCrashStates separates those a later sync made durable from those that may be lost, then
 * applies the durable ones plus a chosen subset of the others, in recorded order, to a fresh copy
 * of the starting disk. The replay itself touches no real file. ReadFiles, LayOutFiles and
 * ScratchFolder carry states between memory and real folders, for judges that need files to open.
 */
#include "crash_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <utility>

namespace {

// What the disk holds: names that lead to files, and each file's bytes.
struct Disk {
  // Names and bytes are kept apart, joined by file id, because they can be lost separately: a
  // rename moves only the name, and a write reaches its file whatever the name is by then.
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, std::string> files;
  // Bytes that no name leads to are left out, so a write kept while its file's create was lost
  // does not show in the state.
  FileTree Tree() const {
    FileTree tree;
    for (const auto& [name, id] : names) {
      const auto file = files.find(id);
      tree[name] = file == files.end() ? std::string() : file->second;
    }
    return tree;
  }
};

void Apply(const FileCall& call, Disk& disk) {
  switch (call.kind) {
    case FileCall::kWrite: {
      // Indexing makes the entry if the file's create was dropped; the bytes then wait under an id
      // without a name.
      std::string& bytes = disk.files[call.id];
      const std::size_t end = std::size_t(call.offset) + call.bytes.size();
      // A write past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte file make
      // it 13 long, with bytes 4 to 9 zero. It also keeps the replace below within range.
      if (bytes.size() < end)
        bytes.resize(end, '\0');
      bytes.replace(std::size_t(call.offset), call.bytes.size(), call.bytes);
      break;
    }
    case FileCall::kTruncate:
      // For a truncate, offset is the new length; a length beyond the present one extends the file
      // with zeros.
      disk.files[call.id].resize(std::size_t(call.offset), '\0');
      break;
    case FileCall::kCreate:
      disk.names[call.file] = call.id;
      disk.files.try_emplace(call.id);
      break;
    case FileCall::kRename:
      // A rename whose file the state never named (its create was not kept) does nothing.
      if (const auto named = disk.names.find(call.file); named != disk.names.end()) {
        // The id is copied first because erase invalidates the iterator. Assigning to the target
        // then replaces whatever file had that name.
        const std::uint64_t id = named->second;
        disk.names.erase(named);
        disk.names[call.target] = id;
      }
      break;
    case FileCall::kRemove:
      disk.names.erase(call.file);
      break;
    // A sync changes no content; it counts only in KeptByALaterSync, which decides what may be
    // lost.
    case FileCall::kSync:
    case FileCall::kSyncFolder:
      break;
  }
}

std::string FolderOf(const std::string& name) {
  // "a/b/c" gives "a/b", and a name without a slash gives ".". The result is matched against the
  // name recorded for a folder sync, so both must be spelled alike.
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash);
}

// The name of the file each call touches, as it was named at that moment (for messages).
std::vector<std::string> NamesAtEachCall(const RecordedFiles& start,
                                         const std::vector<FileCall>& calls) {
  std::map<std::uint64_t, std::string> current;
  for (const auto& [name, file] : start)
    current[file.id] = name;
  std::vector<std::string> names;
  for (const FileCall& call : calls) {
    // A create sets the name before it is read and a rename after, so a rename is listed under its
    // old name and later calls on that id under the new one.
    if (call.kind == FileCall::kCreate)
      current[call.id] = call.file;
    const auto named = current.find(call.id);
    names.push_back(named != current.end() ? named->second : "file " + std::to_string(call.id));
    if (call.kind == FileCall::kRename)
      current[call.id] = call.target;
  }
  return names;
}

std::string Described(const FileCall& call, const std::string& file) {
  switch (call.kind) {
    case FileCall::kWrite:
      return "write of " + std::to_string(call.bytes.size()) + " bytes at " +
             std::to_string(call.offset) + " into " + file;
    case FileCall::kTruncate:
      return "cut of " + file + " to " + std::to_string(call.offset);
    case FileCall::kCreate:
      return "create of " + call.file;
    case FileCall::kRename:
      return "rename of " + call.file + " to " + call.target;
    case FileCall::kRemove:
      return "remove of " + call.file;
    case FileCall::kSync:
      return "sync of " + file;
    case FileCall::kSyncFolder:
      return "sync of folder " + call.file;
  }
  return "";
}

bool ChangesAName(const FileCall& call) {
  return call.kind == FileCall::kCreate || call.kind == FileCall::kRename ||
         call.kind == FileCall::kRemove;
}

// Whether a later call of the prefix makes the call durable: a sync of the file it wrote, or of
// the folder(s) its name change was made in. On Windows the file system writes name changes to
// its own journal, in their order, and a file's sync commits that journal too: a name change is
// kept by any later sync. A rename there is made with MOVEFILE_WRITE_THROUGH, which answers only
// once the rename is on the disk: it is kept as soon as it is made.
bool KeptByALaterSync(const std::vector<FileCall>& calls, std::size_t i, std::size_t prefix) {
  const FileCall& call = calls[i];
  const bool data = call.kind == FileCall::kWrite || call.kind == FileCall::kTruncate;
#ifdef _WIN32
  if (call.kind == FileCall::kRename)
    return true;
  if (!data)
    return std::any_of(calls.begin() + std::ptrdiff_t(i) + 1,
                       calls.begin() + std::ptrdiff_t(prefix),
                       [](const FileCall& later) { return later.kind == FileCall::kSync; });
#endif
  // Folders whose sync the name change still waits for. A rename from "a/x" to "b/x" needs both
  // "a" and "b"; one within a single folder needs just that one.
  std::set<std::string> folders;
  if (!data) {
    folders.insert(FolderOf(call.file));
    if (call.kind == FileCall::kRename)
      folders.insert(FolderOf(call.target));
  }
  // The search stops at the prefix, since a sync after the crash never ran. Data is matched by id,
  // so a sync made after the file was renamed still counts.
  for (std::size_t j = i + 1; j < prefix; ++j) {
    const FileCall& later = calls[j];
    if (data && later.kind == FileCall::kSync && later.id == call.id)
      return true;
    if (!data && later.kind == FileCall::kSyncFolder)
      folders.erase(later.file);
    if (!data && folders.empty())
      return true;
  }
  return false;
}

Disk DiskOf(const RecordedFiles& start) {
  Disk disk;
  for (const auto& [name, file] : start) {
    disk.names[name] = file.id;
    disk.files[file.id] = file.bytes;
  }
  return disk;
}

// Whether a cut keeps the name changes it keeps in the order they were made (Windows's file
// system journals them), or any of them (a POSIX folder's entries reach the disk in no order).
#ifdef _WIN32
constexpr bool kNameChangesInOrder = true;
#else
constexpr bool kNameChangesInOrder = false;
#endif

// Subsets of n optional calls to keep, as bit masks over them (n < 64).
std::vector<std::uint64_t> Subsets(std::size_t n) {
  std::vector<std::uint64_t> masks;
  // Shifting a 64-bit one by 64 is undefined, hence the separate case. With one bit per call, n
  // must not exceed 64.
  const std::uint64_t all = n == 64 ? ~0ull : (1ull << n) - 1;
  if (n <= 10) {
    for (std::uint64_t mask = 0; mask <= all; ++mask)
      masks.push_back(mask);
    return masks;
  }
  // a and b pick the one or two calls to drop or keep, with the value n meaning none, so a = b = n
  // yields "keep none" and "keep all". For n = 11 that is 78 pairs and 156 masks instead of 2048.
  // Some masks repeat (a = b and b = n both pick one call); the replay skips the repeated states.
  for (std::size_t a = 0; a <= n; ++a)
    for (std::size_t b = a; b <= n; ++b) {
      std::uint64_t few = 0;
      if (a < n)
        few |= 1ull << a;
      if (b < n)
        few |= 1ull << b;
      masks.push_back(few);
      masks.push_back(all & ~few);
    }
  return masks;
}

}  // namespace

CrashReplay ReplayCrashStates(const RecordedFiles& start, const std::vector<FileCall>& calls,
                              const std::function<int(std::size_t prefix)>& phase,
                              const std::function<std::string(const FileTree&, int phase)>& judge) {
  const Disk before = DiskOf(start);
  const std::vector<std::string> names = NamesAtEachCall(start, calls);
  CrashReplay replay;
  std::set<std::pair<std::size_t, int>> seen;
  // Prefix 0 is the untouched start, and calls.size() the crash after the last call, so both ends
  // are included.
  for (std::size_t prefix = 0; prefix <= calls.size(); ++prefix) {
    std::vector<bool> kept(prefix, false);
    std::vector<std::size_t> optional;
    for (std::size_t i = 0; i < prefix; ++i) {
      if (calls[i].kind == FileCall::kSync || calls[i].kind == FileCall::kSyncFolder)
        continue;
      // Worked out anew for each prefix: a write that may be lost in one prefix becomes certain in
      // the longer one that includes its sync.
      kept[i] = KeptByALaterSync(calls, i, prefix);
      if (!kept[i])
        optional.push_back(i);
    }
    const int phaseHere = phase(prefix);
    for (const std::uint64_t mask : Subsets(optional.size())) {
      Disk disk = before;
      std::string dropped;
      std::size_t next = 0;
      bool aNameChangeLost = false, outOfOrder = false;
      for (std::size_t i = 0; i < prefix; ++i) {
        const bool isOptional = next < optional.size() && optional[next] == i;
        // Bit k of the mask belongs to the k-th optional call, and next advances only on those.
        // With optional calls 1 and 4, mask 2 drops call 1 and keeps call 4.
        const bool keep = isOptional ? (mask >> next++) & 1 : kept[i];
        if (kNameChangesInOrder && isOptional && ChangesAName(calls[i])) {
          // The test comes before the update, so a lost name change rules out the state only if a
          // later optional one is kept.
          outOfOrder = outOfOrder || (keep && aNameChangeLost);
          aNameChangeLost = aNameChangeLost || !keep;
        }
        if (keep)
          Apply(calls[i], disk);
        else if (isOptional)
          dropped +=
              "\n  lost: call " + std::to_string(i + 1) + ", " + Described(calls[i], names[i]);
      }
      if (outOfOrder)
        continue;  // that journal keeps its name changes in the order they were made
      const FileTree tree = disk.Tree();
      // Each name and length ends in a zero byte, so two different trees cannot run together into
      // the same text.
      std::string flat;
      for (const auto& [name, bytes] : tree)
        flat += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
      // The phase is part of the key because the same files may be right before the change reports
      // done and wrong after it.
      if (!seen.insert({std::hash<std::string>()(flat), phaseHere}).second)
        continue;
      ++replay.judged;
      const std::string fault = judge(tree, phaseHere);
      // bad rises for each fault, but only the first is described; the shortest prefixes come
      // first, so it is an early crash point.
      if (!fault.empty() && replay.bad++ == 0)
        replay.firstFault =
            "after " + std::to_string(prefix) + " of " + std::to_string(calls.size()) +
            " calls (the last: " +
            (prefix > 0 ? Described(calls[prefix - 1], names[prefix - 1]) : "none") +
            "), keeping " + std::to_string(std::popcount(mask)) + " of " +
            std::to_string(optional.size()) + " unsynced:" + dropped + "\n" + fault;
    }
  }
  return replay;
}

FileTree KilledAfter(const RecordedFiles& start, const std::vector<FileCall>& calls,
                     std::size_t prefix) {
  Disk disk = DiskOf(start);
  // Unsynced calls are applied too: killing a process does not discard what the system has already
  // accepted from it. A prefix beyond the end gives the final state.
  for (std::size_t i = 0; i < prefix && i < calls.size(); ++i)
    Apply(calls[i], disk);
  return disk.Tree();
}

FileTree ReadFiles(const std::string& folder) {
  FileTree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders are not recorded themselves, so an empty one leaves no trace in the tree.
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
  }
  return tree;
}

void LayOutFiles(const FileTree& files, const std::string& folder) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

void ExpectEveryCrashStateSound(
    const std::string& name, const RecordedFiles& start, const std::vector<FileCall>& calls,
    const std::function<std::string(const FileTree&, bool reportedDone)>& judge) {
  // With 5 calls, prefixes 0 to 4 are phase 0 and prefix 5 is phase 1. Unsynced calls can be lost
  // in phase 1 too, so a change that reports done before its last needed sync is judged on that
  // loss.
  const CrashReplay replay = ReplayCrashStates(
      start, calls, [&](std::size_t prefix) { return int(prefix == calls.size()); },
      [&](const FileTree& state, int done) { return judge(state, done == 1); });
  std::cout << name << ": " << calls.size() << " file calls, " << replay.judged
            << " distinct states, " << replay.bad << " bad\n";
  EXPECT_EQ(replay.bad, 0) << replay.firstFault;
  // An empty recording has only prefix 0, hence one judged state, and fails here.
  EXPECT_GE(replay.judged, 2);  // at least the old state and the new
}

ScratchFolder::ScratchFolder(const std::string& stem) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string name = stem + "-";
    for (int i = 0; i < 6; ++i)
      name += kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    std::error_code failure;
    // create_directory answers false for a folder that already exists, so one made by another run
    // is not taken over; a new name is tried, up to 100 times.
    if (std::filesystem::create_directory(candidate, failure))
      path_ = candidate.generic_string();
  }
  if (path_.empty())
    ADD_FAILURE() << "no scratch folder could be made for " << stem;
}

ScratchFolder::~ScratchFolder() {
  // The error code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  std::error_code ignored;
  if (!path_.empty())
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::LayOut(const FileTree& files) {
  // The counter gives each state its own folder, state-0, state-1 and so on, so files of an
  // earlier state cannot mix with the next.
  const std::string folder = path_ + "/state-" + std::to_string(laidOut_++);
  std::filesystem::create_directory(folder);
  LayOutFiles(files, folder);
  return folder;
}
