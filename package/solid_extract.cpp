// Extracting the files of a solid package: the caller's thread finds each group's archive and
// writes the files; workers read and decode the groups ahead of it and hand their bytes over in
// pieces.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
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

// The bytes of a group are handed over in pieces of at most this.
constexpr size_t kPieceSize = 256 << 10;
// Streaming: what the group being written may hold decoded and not yet written...
constexpr size_t kFrontBacklog = 1 << 20;
// ...and what all of them may hold before a group behind it has to wait, so that another core
// keeps decoding while the group in front is written.
constexpr size_t kAheadBudget = 8 << 20;

// A pass over one group: the runs of consecutive files that lie in it, in ascending order.
struct Visit {
  SolidGroupKey Key;
  uint64_t Start = 0;  // the first byte a run needs
  uint64_t End = 0;    // one past the last
};

// A visit on its way from the reader to the writer.
struct Group {
  size_t Number = 0;
  // The archive where it lies, read while it is decoded; or read whole, when it runs on into
  // the next volume.
  std::optional<SolidGroupPlace> Place;
  Bytes Archive;
  std::deque<Bytes> Pieces;  // decoded, from Start on, not yet taken by the writer
  size_t Buffered = 0;       // their bytes
  std::exception_ptr Error;
  bool Done = false;
  bool Dropped = false;  // the writer has passed it: its worker stops
  // The writer's place: the piece it took last, and the group's offset of its next byte.
  Bytes Current;
  size_t CurrentAt = 0;
  uint64_t Position = 0;
};

// Carries a failure of the caller's volume callback, which ends the whole run.
struct CallbackFailure {
  std::exception_ptr Error;
};

// Thrown out of a sink when the run ends while its worker waits for room.
struct Abandoned {};

// Decoding threads, and the pieces between them and the writer; joined when it goes, also when
// an exception leaves the run.
class Decoders {
 public:
  using Decode = std::function<void(Group&, const BlockCodec::Sink&)>;

  Decoders(unsigned threads, bool streaming, Decode decode)
      : streaming_(streaming), decode_(std::move(decode)) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~Decoders() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  bool Any() const { return !workers_.empty(); }

  void Add(std::shared_ptr<Group> group) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(group));
    }
    changed_.notify_all();
  }

  // The group the writer works on.
  void SetFront(const std::shared_ptr<Group>& group) {
    {
      std::lock_guard lock(mutex_);
      front_ = group;
    }
    changed_.notify_all();
  }

  // A group the writer has passed: what it holds goes, and its worker stops decoding it.
  void Drop(Group& group) {
    {
      std::lock_guard lock(mutex_);
      group.Dropped = true;
      buffered_ -= group.Buffered;
      group.Buffered = 0;
      group.Pieces.clear();
    }
    changed_.notify_all();
  }

  // Decodes on the caller's thread, without limits: nothing takes pieces meanwhile.
  void DecodeHere(Group& group) {
    decode_(group, [&](std::span<const uint8_t> bytes) {
      for (size_t at = 0; at < bytes.size(); at += kPieceSize) {
        const auto piece = bytes.subspan(at, std::min(kPieceSize, bytes.size() - at));
        group.Pieces.emplace_back(piece.begin(), piece.end());
      }
    });
  }

  // The group's next piece into its Current; false once it has none left. Streaming, a piece is
  // taken as soon as it is decoded, else only once the whole group is.
  bool Next(Group& group) {
    Bytes spent = std::move(group.Current);
    std::unique_lock lock(mutex_);
    if (spent.capacity() == kPieceSize && spare_.size() < kSpares)
      spare_.push_back(std::move(spent));
    changed_.wait(lock, [&] { return group.Done || (streaming_ && !group.Pieces.empty()); });
    if (group.Pieces.empty()) return false;
    group.Current = std::move(group.Pieces.front());
    group.Pieces.pop_front();
    group.CurrentAt = 0;
    group.Buffered -= group.Current.size();
    buffered_ -= group.Current.size();
    changed_.notify_all();
    return true;
  }

  void WaitDone(Group& group) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return group.Done; });
  }

 private:
  static constexpr size_t kSpares = 4;

  void Work() {
    for (;;) {
      std::shared_ptr<Group> group;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        group = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        if (group->Dropped) throw Abandoned{};
        decode_(*group, [&](std::span<const uint8_t> bytes) { Deliver(*group, bytes); });
      } catch (const Abandoned&) {
      }
      {
        std::lock_guard lock(mutex_);
        group->Done = true;
      }
      changed_.notify_all();
    }
  }

  bool HasRoom(const Group& group) const {
    if (!streaming_) return true;
    if (&group == front_.get()) return group.Buffered < kFrontBacklog;
    return buffered_ < kAheadBudget;
  }

  void Deliver(Group& group, std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kPieceSize) {
      const auto piece = bytes.subspan(at, std::min(kPieceSize, bytes.size() - at));
      Bytes copy;
      {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
          copy = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      if (copy.capacity() < kPieceSize) copy.reserve(kPieceSize);
      copy.resize(piece.size());
      std::memcpy(copy.data(), piece.data(), piece.size());
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || group.Dropped || HasRoom(group); });
      if (closing_ || group.Dropped) throw Abandoned{};
      group.Buffered += copy.size();
      buffered_ += copy.size();
      group.Pieces.push_back(std::move(copy));
      lock.unlock();
      changed_.notify_all();
    }
  }

  const bool streaming_;
  Decode decode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Group>> queue_;
  std::shared_ptr<Group> front_;
  size_t buffered_ = 0;
  // Pieces given back by the writer, so that a run does not fault in fresh pages for every MiB.
  std::vector<Bytes> spare_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

void ExtractSolidFiles(const PayloadIndex& files, const PayloadSources& sources,
                       const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                       const ExtractCallbacks& callbacks, unsigned threads, size_t maxGroups,
                       bool streaming) {
  const std::map<SolidGroupKey, uint64_t> ends = SolidGroupEnds(files.All());
  // Each file's runs with the visit they lie in. A visit goes forward through its group; a run
  // that lies behind the one before, or in another group, starts a new visit, which reads and
  // decodes its group again.
  struct Run {
    size_t Visit;
    const FileTableEntry* Entry;
    bool LastOfVisit = false;
  };
  std::vector<std::vector<Run>> runs(indexes.size());
  std::vector<Visit> visits;
  // Where the run before lies: its file and its place in that file's runs.
  std::pair<size_t, size_t> last{SIZE_MAX, 0};
  auto closeVisit = [&] {
    if (last.first != SIZE_MAX) runs[last.first][last.second].LastOfVisit = true;
  };
  for (size_t file = 0; file < indexes.size(); ++file)
    for (const FileTableEntry& entry : files.Pieces(indexes[file])) {
      if (entry.Size == 0) continue;
      const uint64_t start = entry.Reserved;
      if (visits.empty() || visits.back().Key != GroupOf(entry) || start < visits.back().End) {
        closeVisit();
        visits.push_back({GroupOf(entry), start, start});
      }
      visits.back().End = start + entry.Size;
      runs[file].push_back({visits.size() - 1, &entry});
      last = {file, runs[file].size() - 1};
    }
  closeVisit();

  // Workers read their groups from the package while the caller's thread finds the next: the
  // sources read from one place at a time. A split package's volumes are read whole as they are
  // found, since finding the next may mean another disc.
  std::mutex reading;
  const bool readWhileDecoding = !sources.IsSplit();
  auto decode = [&](Group& group, const BlockCodec::Sink& sink) {
    const Visit& visit = visits[group.Number];
    // Only the bytes from the visit's first run to the end of its last are kept.
    uint64_t position = 0;
    const BlockCodec::Sink keep = [&](std::span<const uint8_t> bytes) {
      const uint64_t from = std::max(position, visit.Start);
      const uint64_t to = std::min(position + bytes.size(), visit.End);
      if (from < to) sink(bytes.subspan(from - position, to - from));
      position += bytes.size();
    };
    try {
      if (group.Place) {
        const SolidGroupPlace& place = *group.Place;
        const BlockCodec::Reader read = [&](uint64_t offset, std::span<uint8_t> out) {
          if (offset > place.Length || out.size() > place.Length - offset)
            throw std::out_of_range("a read past the group");
          std::lock_guard lock(reading);
          if (place.Source->ReadAt(place.Offset + offset, out) != out.size())
            throw DamagedPackage("the package is cut short inside a group");
        };
        DecodeSolidGroupTo(codecs, visit.Key, place.Length, read, ends.at(visit.Key), keep);
      } else {
        DecodeSolidGroupTo(codecs, visit.Key, group.Archive, ends.at(visit.Key), keep);
      }
    } catch (const Abandoned&) {
      throw;
    } catch (...) {
      group.Error = std::current_exception();
    }
    group.Place.reset();
    group.Archive = Bytes();
  };
  const unsigned workers = threads > 1 ? threads : (streaming ? 1 : 0);
  Decoders decoders(workers, streaming, decode);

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

  std::vector<std::shared_ptr<Group>> slots(visits.size());
  size_t next = 0;
  auto submit = [&] {
    const size_t number = next++;
    auto group = std::make_shared<Group>();
    group->Number = number;
    group->Position = visits[number].Start;
    slots[number] = group;
    try {
      std::lock_guard lock(reading);
      if (readWhileDecoding) group->Place = LocateSolidGroup(visits[number].Key, open);
      if (!group->Place)
        group->Archive = ReadSolidGroup(visits[number].Key, sources.IsSplit(), open);
    } catch (const CallbackFailure& failure) {
      std::rethrow_exception(failure.Error);
    } catch (...) {
      group->Error = std::current_exception();
    }
    if (group->Error || !decoders.Any()) {
      if (!group->Error) decoders.DecodeHere(*group);
      group->Done = true;
      return;
    }
    decoders.Add(group);
  };
  const size_t ahead = std::max<size_t>(1, maxGroups);
  size_t frontNumber = SIZE_MAX;
  auto groupAt = [&](size_t number) -> Group& {
    if (number != frontNumber) {
      for (size_t done = 0; done < number; ++done)
        if (slots[done]) {
          decoders.Drop(*slots[done]);
          slots[done].reset();
        }
      // Visits passed over (their files failed) are not read at all.
      next = std::max(next, number);
      while (next < visits.size() && next < number + ahead) submit();
      decoders.SetFront(slots[number]);
      frontNumber = number;
    }
    return *slots[number];
  };

  // The run's bytes to the file; its failure, or the group's when the group fails first.
  auto copyRun = [&](size_t file, Group& group, const Run& run) -> std::exception_ptr {
    // Without streaming nothing of a group is written before all of it is decoded and checked.
    if (!streaming) {
      decoders.WaitDone(group);
      if (group.Error) return group.Error;
    }
    const uint64_t start = run.Entry->Reserved;
    uint64_t left = run.Entry->Size;
    while (left) {
      if (group.CurrentAt == group.Current.size() && !decoders.Next(group)) {
        if (group.Error) return group.Error;
        throw std::logic_error("a solid group ended before its runs");
      }
      std::span<const uint8_t> piece =
          std::span<const uint8_t>(group.Current).subspan(group.CurrentAt);
      if (group.Position < start) {
        const size_t skip = size_t(std::min<uint64_t>(start - group.Position, piece.size()));
        group.CurrentAt += skip;
        group.Position += skip;
        continue;
      }
      piece = piece.first(size_t(std::min<uint64_t>(left, piece.size())));
      callbacks.Write(file, piece);
      group.CurrentAt += piece.size();
      group.Position += piece.size();
      left -= piece.size();
    }
    // A group's checksum comes at its end: its last file is finished only once it is checked.
    if (run.LastOfVisit) decoders.WaitDone(group);
    return group.Error;
  };

  for (size_t file = 0; file < indexes.size(); ++file) {
    callbacks.Begin(file);
    std::exception_ptr failed;
    uint64_t left = files.RecordedSize(indexes[file]);
    for (const Run& run : runs[file]) {
      Group& group = groupAt(run.Visit);
      if (run.Entry->Size > left) {
        failed =
            std::make_exception_ptr(DamagedPackage("a run of " + std::to_string(run.Entry->Size) +
                                                   " bytes goes past its file's recorded size"));
        break;
      }
      left -= run.Entry->Size;
      try {
        failed = copyRun(file, group, run);
      } catch (...) {
        failed = std::current_exception();
      }
      if (failed) break;
    }
    callbacks.Finish(file, failed);
  }
}

}  // namespace setupkit
