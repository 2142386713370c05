#include "package/parallel_extract.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/errors.h"
#include "package/byte_source.h"
#include "package/solid.h"

namespace setupkit {
namespace {

// The source of each piece's volume, opened through the callback when there is one; a source is
// kept while the following pieces lie in the same volume.
class VolumeSources {
 public:
  VolumeSources(const PayloadSources& sources, const ExtractCallbacks& callbacks)
      : sources_(sources), open_(callbacks.OpenVolume) {}

  bool Opens() const { return bool(open_); }
  bool Has(uint32_t volume) const { return current_ && volume == volume_; }
  // Replaces the kept source; with the callback this must run on the caller's thread.
  void Open(uint32_t volume) {
    current_.reset();
    current_ = open_ ? open_(volume) : sources_.OpenPayloadSource(volume);
    if (!current_) throw std::runtime_error("no source for volume " + std::to_string(volume));
    volume_ = volume;
  }
  ByteSource& Current() const { return *current_; }

 private:
  const PayloadSources& sources_;
  const std::function<std::shared_ptr<ByteSource>(uint32_t)>& open_;
  std::shared_ptr<ByteSource> current_;
  uint32_t volume_ = 0;
};

void ExtractSequentially(const PayloadIndex& files, uint32_t method, const PayloadSources& sources,
                         const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                         const ExtractCallbacks& callbacks) {
  // One reader for every file, so its block buffer is reused.
  PieceReader reader(method, codecs);
  VolumeSources volumes(sources, callbacks);
  for (size_t file = 0; file < indexes.size(); ++file) {
    callbacks.Begin(file);
    std::exception_ptr error;
    const ByteSink sink = [&](std::span<const uint8_t> bytes) { callbacks.Write(file, bytes); };
    reader.Limit = files.RecordedSize(indexes[file]);
    for (const FileTableEntry& entry : files.Pieces(indexes[file])) {
      if (error) break;
      // A volume the callback cannot open ends the run, as in the parallel run.
      if (volumes.Opens() && !volumes.Has(entry.Volume)) volumes.Open(entry.Volume);
      try {
        if (!volumes.Has(entry.Volume)) volumes.Open(entry.Volume);
        reader.ExtractPiece(volumes.Current(), sink, entry);
      } catch (...) {
        error = std::current_exception();
      }
    }
    callbacks.Finish(file, error);
  }
}

// Bytes a file's blocks may still give, taken by each block as it is decoded.
class Allowance {
 public:
  explicit Allowance(uint64_t bytes) : left_(bytes) {}
  // DataError when the file has fewer than n bytes left.
  void Take(uint64_t n) {
    uint64_t left = left_.load();
    do {
      if (n > left)
        throw DamagedPackage("a block of " + std::to_string(n) +
                             " bytes goes past its file's recorded size");
    } while (!left_.compare_exchange_weak(left, left - n));
  }
  uint64_t Left() const { return left_.load(); }

 private:
  std::atomic<uint64_t> left_;
};

// A block on its way from the reader to the writer, or the end of a file.
struct Slot {
  size_t File = 0;
  std::shared_ptr<Allowance> Left;
  // The file's last slot; it carries the failure that ended the reading of the file, if any.
  bool End = false;
  std::unique_ptr<uint8_t[]> Raw;
  size_t RawSize = 0;
  Bytes Decoded;
  std::span<const uint8_t> Output;
  // What the block may hold at most between its reading and its writing: its stored bytes and
  // what they decode to.
  size_t Held = 0;
  std::exception_ptr Error;
  // Set under the lock once the fields above are final.
  bool Ready = false;
};

// Thrown inside the reader when the writer has given up.
struct Stopped {};

class Pipeline {
 public:
  Pipeline(const PayloadIndex& files, uint32_t method, const PayloadSources& sources,
           const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
           const ExtractCallbacks& callbacks, unsigned threads, size_t maxInFlight)
      : files_(files),
        codecs_(codecs),
        indexes_(indexes),
        method_(method),
        threads_(threads),
        maxInFlight_(maxInFlight),
        maxBytesInFlight_((size_t(threads) + 2) * kChunkSize),
        volumes_(sources, callbacks) {}

  void Run(const ExtractCallbacks& callbacks) {
    std::vector<std::thread> started;
    try {
      started.emplace_back([this] { ReadAll(); });
      for (unsigned i = 0; i < threads_; ++i) started.emplace_back([this] { DecodeAll(); });
      WriteAll(callbacks);
    } catch (...) {
      Stop();
      for (std::thread& t : started) t.join();
      throw;
    }
    for (std::thread& t : started) t.join();
  }

 private:
  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
    work_.notify_all();
  }

  // Queues a slot in file order; a slot that needs no decoding is ready at once.
  void Push(std::shared_ptr<Slot> slot, bool decode) {
    {
      std::lock_guard lock(mutex_);
      if (!slot->End) {
        ++blocksInFlight_;
        bytesInFlight_ += slot->Held;
      }
      if (decode)
        tasks_.push_back(slot);
      else
        slot->Ready = true;
      order_.push_back(std::move(slot));
    }
    if (decode)
      work_.notify_one();
    else
      ready_.notify_one();
  }

  // Waits until one more block, holding `held` bytes, may be queued; the reader alone adds
  // blocks, so the room stays. The ends of files hold no data and do not count: with many
  // one-block files they would otherwise take half the room and leave workers idle. Large blocks
  // are also bounded by their bytes: a block per worker, the one being written and one ready
  // keep everyone busy.
  void WaitForRoom(size_t held) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return stopped_ || (blocksInFlight_ < maxInFlight_ &&
                          (blocksInFlight_ == 0 || bytesInFlight_ + held <= maxBytesInFlight_));
    });
    if (stopped_) throw Stopped();
  }

  void ReadAll() {
    try {
      for (size_t file = 0; file < indexes_.size(); ++file) {
        std::exception_ptr error;
        try {
          ReadFile(file);
        } catch (const Stopped&) {
          throw;
        } catch (...) {
          error = std::current_exception();
        }
        if (Stopping()) throw Stopped();
        auto end = std::make_shared<Slot>();
        end->File = file;
        end->End = true;
        end->Error = std::move(error);
        Push(std::move(end), false);
      }
    } catch (const Stopped&) {
    } catch (...) {
      // Not a file's failure (out of memory between files): the writer ends the run with it.
      readFailure_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      readDone_ = true;
    }
    work_.notify_all();
    ready_.notify_one();
  }

  // The source of a volume. With the caller's callback the writer opens it, once every slot
  // before has been written; meanwhile this thread waits and touches no source.
  ByteSource& SourceFor(uint32_t volume) {
    if (volumes_.Has(volume)) return volumes_.Current();
    if (!volumes_.Opens()) {
      volumes_.Open(volume);
      return volumes_.Current();
    }
    std::unique_lock lock(mutex_);
    requestedVolume_ = volume;
    volumeRequested_ = true;
    ready_.notify_one();
    room_.wait(lock, [this] { return stopped_ || !volumeRequested_; });
    if (stopped_) throw Stopped();
    return volumes_.Current();
  }

  void ReadFile(size_t file) {
    auto left = std::make_shared<Allowance>(files_.RecordedSize(indexes_[file]));
    for (const FileTableEntry& entry : files_.Pieces(indexes_[file])) {
      ByteSource& source = SourceFor(entry.Volume);
      WalkPiece(source, entry.Offset, entry.Size, [&](uint64_t pos, uint32_t length) {
        CheckBlockLength(method_, pos, length);
        const bool decode = method_ == 1 || method_ == 2;
        // The builder's blocks decode to a chunk at most, and no block beyond its file's size;
        // the stored bytes go once they are decoded.
        const size_t held =
            decode
                ? std::max<size_t>(length, size_t(std::min<uint64_t>(left->Left(), kMaxBlockBytes)))
                : length;
        WaitForRoom(held);
        auto slot = std::make_shared<Slot>();
        slot->File = file;
        slot->Left = left;
        slot->Held = held;
        slot->Raw = std::make_unique_for_overwrite<uint8_t[]>(length);
        slot->RawSize = length;
        ReadBlockData(source, pos, {slot->Raw.get(), length});
        if (method_ == 0) {
          left->Take(length);
          slot->Output = {slot->Raw.get(), length};
        }
        Push(std::move(slot), decode);
      });
    }
  }

  void DecodeAll() {
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopped_ || readDone_ || !tasks_.empty(); });
        if (stopped_ || tasks_.empty()) return;
        slot = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        // Blocks of one file decode at once on several workers: each may take what is left, and
        // the file's total is held to its record as they finish.
        slot->Decoded =
            DecodeBlock(method_, codecs_, {slot->Raw.get(), slot->RawSize}, slot->Left->Left());
        slot->Left->Take(slot->Decoded.size());
        slot->Output = slot->Decoded;
      } catch (...) {
        slot->Error = std::current_exception();
      }
      slot->Raw.reset();
      {
        std::lock_guard lock(mutex_);
        slot->Ready = true;
        // The writer frees the slot, and with it the error, on its own thread.
        slot.reset();
      }
      ready_.notify_one();
    }
  }

  // On the caller's thread, mirroring the sequential run: a file's first failure wins and its
  // later bytes are dropped.
  void WriteAll(const ExtractCallbacks& callbacks) {
    size_t current = SIZE_MAX;
    std::exception_ptr failed;
    for (;;) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] {
          return order_.empty() ? readDone_ || volumeRequested_ : order_.front()->Ready;
        });
        if (order_.empty() && volumeRequested_) {
          // The reader waits, so the sources are ours until it is told.
          lock.unlock();
          volumes_.Open(requestedVolume_);
          lock.lock();
          volumeRequested_ = false;
          room_.notify_all();
          continue;
        }
        if (order_.empty()) {
          if (readFailure_) std::rethrow_exception(readFailure_);
          return;
        }
        slot = order_.front();
      }
      if (slot->File != current) {
        current = slot->File;
        failed = nullptr;
        callbacks.Begin(current);
      }
      if (!failed && slot->Error) failed = slot->Error;
      if (!failed && !slot->End && !slot->Output.empty()) {
        try {
          callbacks.Write(current, slot->Output);
        } catch (...) {
          failed = std::current_exception();
        }
      }
      const bool block = !slot->End;
      const size_t held = slot->Held;
      if (slot->End) callbacks.Finish(current, failed);
      slot.reset();
      {
        std::lock_guard lock(mutex_);
        order_.pop_front();
        if (block) {
          --blocksInFlight_;
          bytesInFlight_ -= held;
        }
      }
      if (block) room_.notify_one();
    }
  }

  const PayloadIndex& files_;
  const BlockCodecs& codecs_;
  const std::vector<uint32_t>& indexes_;
  const uint32_t method_;
  const unsigned threads_;
  const size_t maxInFlight_;
  const size_t maxBytesInFlight_;

  std::mutex mutex_;
  std::condition_variable room_;   // the reader waits for the writer
  std::condition_variable work_;   // workers wait for the reader
  std::condition_variable ready_;  // the writer waits for the front slot
  // Read and not yet written, in file order.
  std::deque<std::shared_ptr<Slot>> order_;
  // The slots of order_ that carry a block, and the bytes they may hold.
  size_t blocksInFlight_ = 0;
  size_t bytesInFlight_ = 0;
  // Waiting for a worker.
  std::deque<std::shared_ptr<Slot>> tasks_;
  bool readDone_ = false;
  std::exception_ptr readFailure_;
  bool stopped_ = false;
  // Used by the reader, or by the writer while the reader waits for a volume it asked for.
  VolumeSources volumes_;
  bool volumeRequested_ = false;
  uint32_t requestedVolume_ = 0;
};

}  // namespace

void ExtractFiles(const PayloadIndex& files, uint32_t method, const PayloadSources& sources,
                  const BlockCodecs& codecs, const std::vector<uint32_t>& indexes,
                  const ExtractCallbacks& callbacks, const ParallelExtractOptions& options) {
  unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
  if (method == kSolidMethod) {
    ExtractSolidFiles(files, sources, codecs, indexes, callbacks, threads,
                      options.MaxInFlight ? options.MaxInFlight : std::max(threads, 1u),
                      options.Streaming);
    return;
  }
  if (threads <= 1) {
    ExtractSequentially(files, method, sources, codecs, indexes, callbacks);
    return;
  }
  size_t maxInFlight = options.MaxInFlight ? options.MaxInFlight : 4 * size_t(threads);
  Pipeline(files, method, sources, codecs, indexes, callbacks, threads, maxInFlight).Run(callbacks);
}

}  // namespace setupkit
