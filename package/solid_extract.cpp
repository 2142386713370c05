// Extracting the files of a solid package: the caller's thread reads each group's archive and
// writes the files; workers decode the groups ahead of it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/errors.h"
#include "package/byte_source.h"
#include "package/package_reader.h"
#include "package/parallel_extract.h"
#include "package/solid.h"

namespace setupkit {
namespace {

// A group on its way from the reader to the writer.
struct Group {
  size_t Number = 0;
  Bytes Archive;
  Bytes Decoded;
  std::exception_ptr Error;
  bool Done = false;
};

// Carries a failure of the caller's volume callback, which ends the whole run.
struct CallbackFailure {
  std::exception_ptr Error;
};

// Decoding threads; joined when it goes, also when an exception leaves the run.
class Decoders {
 public:
  Decoders(unsigned threads, std::function<void(Group&)> decode) : decode_(std::move(decode)) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~Decoders() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  bool Any() const { return !workers_.empty(); }

  void Add(std::shared_ptr<Group> group) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(group));
    }
    wake_.notify_one();
  }

  void Wait(Group& group) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return group.Done; });
  }

 private:
  void Work() {
    for (;;) {
      std::shared_ptr<Group> group;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        group = std::move(queue_.front());
        queue_.pop_front();
      }
      decode_(*group);
      {
        std::lock_guard lock(mutex_);
        group->Done = true;
      }
      done_.notify_all();
    }
  }

  std::function<void(Group&)> decode_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Group>> queue_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// Large enough for few calls, small enough that progress moves within a group.
constexpr size_t kWriteSize = 4 << 20;

}  // namespace

void ExtractSolidFiles(const PayloadIndex& files, const PayloadSources& sources,
                       const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                       const ExtractCallbacks& callbacks, unsigned threads, size_t maxGroups) {
  const std::map<SolidGroupKey, uint64_t> ends = SolidGroupEnds(files.All());
  // Each file's runs with the group they lie in, groups numbered in the order they are needed;
  // a group needed again after another is read and decoded again.
  struct Run {
    size_t Group;
    const FileTableEntry* Entry;
  };
  std::vector<std::vector<Run>> runs(indexes.size());
  std::vector<SolidGroupKey> groups;
  for (size_t file = 0; file < indexes.size(); ++file)
    for (const FileTableEntry& entry : files.Pieces(indexes[file])) {
      if (entry.Size == 0) continue;
      if (groups.empty() || groups.back() != GroupOf(entry)) groups.push_back(GroupOf(entry));
      runs[file].push_back({groups.size() - 1, &entry});
    }

  std::vector<std::shared_ptr<Group>> slots(groups.size());
  size_t next = 0;
  auto decode = [&](Group& group, size_t number) {
    try {
      group.Decoded =
          DecodeSolidGroup(codecs, groups[number], group.Archive, ends.at(groups[number]));
    } catch (...) {
      group.Error = std::current_exception();
    }
    group.Archive = Bytes();
  };
  Decoders decoders(threads > 1 ? threads : 0, [&](Group& group) { decode(group, group.Number); });

  std::shared_ptr<ByteSource> source;
  uint32_t sourceVolume = 0;
  const VolumeOpener open = [&](uint32_t volume) -> std::shared_ptr<ByteSource> {
    if (source && volume == sourceVolume) return source;
    source.reset();
    if (callbacks.OpenVolume) {
      try {
        source = callbacks.OpenVolume(volume);
      } catch (...) {
        throw CallbackFailure{std::current_exception()};
      }
    } else {
      source = sources.OpenPayloadSource(volume);
    }
    if (!source) throw std::runtime_error("no source for volume " + std::to_string(volume));
    sourceVolume = volume;
    return source;
  };
  auto submit = [&] {
    const size_t number = next++;
    auto group = std::make_shared<Group>();
    group->Number = number;
    slots[number] = group;
    try {
      group->Archive = ReadSolidGroup(groups[number], sources.IsSplit(), open);
    } catch (const CallbackFailure& failure) {
      std::rethrow_exception(failure.Error);
    } catch (...) {
      group->Error = std::current_exception();
    }
    if (group->Error || !decoders.Any()) {
      if (!group->Error) decode(*group, number);
      group->Done = true;
      return;
    }
    decoders.Add(group);
  };
  const size_t ahead = std::max<size_t>(1, maxGroups);
  auto groupAt = [&](size_t number) -> Group& {
    for (size_t done = 0; done < number; ++done) slots[done].reset();
    while (next < groups.size() && next < number + ahead) submit();
    decoders.Wait(*slots[number]);
    return *slots[number];
  };

  for (size_t file = 0; file < indexes.size(); ++file) {
    callbacks.Begin(file);
    std::exception_ptr failed;
    uint64_t left = files.RecordedSize(indexes[file]);
    for (const Run& run : runs[file]) {
      Group& group = groupAt(run.Group);
      if (group.Error) {
        failed = group.Error;
        break;
      }
      if (run.Entry->Size > left) {
        failed =
            std::make_exception_ptr(DamagedPackage("a run of " + std::to_string(run.Entry->Size) +
                                                   " bytes goes past its file's recorded size"));
        break;
      }
      left -= run.Entry->Size;
      try {
        std::span<const uint8_t> bytes =
            std::span<const uint8_t>(group.Decoded).subspan(run.Entry->Reserved, run.Entry->Size);
        for (size_t at = 0; at < bytes.size(); at += kWriteSize)
          callbacks.Write(file, bytes.subspan(at, std::min(kWriteSize, bytes.size() - at)));
      } catch (...) {
        failed = std::current_exception();
        break;
      }
    }
    callbacks.Finish(file, failed);
  }
}

}  // namespace setupkit
