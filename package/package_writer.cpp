#include "package/package_writer.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <stdexcept>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "package/byte_source.h"
#include "package/package_file.h"
#include "package/pe_resources.h"
#include "package/pe_signature.h"
#include "package/side_files.h"
#include "package/solid.h"
#include "package/split_hashes.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

// A file written under a temporary name and renamed by Commit; removed if never committed. What
// goes through Write is hashed on the way.
class OutputFile {
 public:
  explicit OutputFile(fs::path path) : path_(std::move(path)), temp_(path_) {
    temp_ += ".part";
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
    stream_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!stream_) throw HostIoError("cannot create " + temp_.string());
  }
  ~OutputFile() {
    if (!committed_) {
      stream_.close();
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const uint8_t> bytes) {
    stream_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!stream_) throw HostIoError("cannot write " + temp_.string());
    hash_.Update(bytes);
    size_ += bytes.size();
  }
  // The size and digest of everything written; once only.
  FileHash Hash() { return FileHash{size_, hash_.Final()}; }
  void Close() {
    stream_.close();
    if (!stream_) throw HostIoError("cannot write " + temp_.string());
  }
  void Commit() {
    fs::rename(temp_, path_);
    committed_ = true;
  }
  std::ostream& Stream() { return stream_; }

 private:
  fs::path path_;
  fs::path temp_;
  std::ofstream stream_;
  bool committed_ = false;
  Sha256 hash_;
  uint64_t size_ = 0;
};

// Lays blocks out into pieces and keeps the file table; in the split form it starts a new volume
// when the next block would not fit, continuing the file in a second entry with the same Index.
class PayloadOutput {
 public:
  // Appended form: blocks go to the package file after startOffset bytes already written.
  PayloadOutput(OutputFile& package, uint64_t startOffset)
      : appended_(&package), volume_(1), position_(startOffset) {}
  // Split form: volumes in dataFolder.
  PayloadOutput(fs::path dataFolder, uint64_t volumeSize)
      : dataFolder_(std::move(dataFolder)), volumeSize_(volumeSize) {
    NewVolume();
  }

  void BeginPiece(uint32_t index) {
    EndPiece();
    piece_ = FileTableEntry{index, volume_, 0, uint32_t(position_), 0};
    inPiece_ = true;
  }

  void AddBlock(std::span<const uint8_t> block) {
    uint64_t bytes = 4 + uint64_t(block.size());
    if (!appended_ && position_ > 0 && position_ + bytes > volumeSize_) {
      if (piece_.Size > 0) table_.push_back(piece_);
      NewVolume();
      piece_.Volume = volume_;
      piece_.Offset = 0;
      piece_.Size = 0;
    }
    if (position_ + bytes > UINT32_MAX || piece_.Size + bytes > UINT32_MAX)
      throw std::runtime_error(appended_ ? "the payload passes 4 GiB; use the split form"
                                         : "a volume passes 4 GiB; use a smaller volume size");
    uint8_t prefix[4];
    StoreLE32(prefix, uint32_t(block.size()));
    Out().Write(prefix);
    Out().Write(block);
    position_ += bytes;
    piece_.Size += uint32_t(bytes);
  }

  // A solid group: its length and archive, run on into new volumes when the volume fills up.
  // Returns where its length lies.
  SolidGroupKey AddGroup(std::span<const uint8_t> archive) {
    EndPiece();
    // The length is never cut, so a reader finds it whole where the table says.
    if (!appended_ && position_ > 0 && position_ + 4 > volumeSize_) NewVolume();
    const SolidGroupKey key = Here();
    CheckRoom(4 + uint64_t(archive.size()));
    uint8_t prefix[4];
    StoreLE32(prefix, uint32_t(archive.size()));
    Out().Write(prefix);
    position_ += 4;
    while (!archive.empty()) {
      if (!appended_ && position_ >= volumeSize_) NewVolume();
      const size_t take = appended_
                              ? archive.size()
                              : size_t(std::min<uint64_t>(archive.size(), volumeSize_ - position_));
      CheckRoom(take);
      Out().Write(archive.first(take));
      position_ += take;
      archive = archive.subspan(take);
    }
    return key;
  }
  // Where the next group would start.
  SolidGroupKey Here() const { return {volume_, uint32_t(position_)}; }
  void AddEntry(const FileTableEntry& entry) { table_.push_back(entry); }

  // Ends the last piece and closes the volumes; returns the table.
  FileTable Finish() {
    EndPiece();
    if (!appended_) CloseVolume();
    return std::move(table_);
  }

  uint64_t Position() const { return position_; }
  uint32_t Volumes() const { return volume_; }
  // Split form, after Finish: each volume's size and digest, in order.
  std::vector<FileHash> Hashes() {
    std::vector<FileHash> hashes;
    for (auto& v : volumes_) hashes.push_back(v->Hash());
    return hashes;
  }
  void Commit() {
    for (auto& v : volumes_) v->Commit();
  }

 private:
  OutputFile& Out() { return appended_ ? *appended_ : *volumes_.back(); }

  void CheckRoom(uint64_t bytes) const {
    if (position_ + bytes > UINT32_MAX)
      throw std::runtime_error(appended_ ? "the payload passes 4 GiB; use the split form"
                                         : "a volume passes 4 GiB; use a smaller volume size");
  }

  void EndPiece() {
    if (inPiece_) table_.push_back(piece_);
    inPiece_ = false;
  }

  void CloseVolume() {
    if (!volumes_.empty()) volumes_.back()->Close();
  }

  void NewVolume() {
    CloseVolume();
    ++volume_;
    char name[16];
    std::snprintf(name, sizeof name, "_%04u.dat", unsigned(volume_));
    volumes_.push_back(std::make_unique<OutputFile>(dataFolder_ / name));
    position_ = 0;
  }

  OutputFile* appended_ = nullptr;
  fs::path dataFolder_;
  uint64_t volumeSize_ = 0;
  std::vector<std::unique_ptr<OutputFile>> volumes_;
  uint32_t volume_ = 0;
  uint64_t position_ = 0;
  FileTableEntry piece_;
  bool inPiece_ = false;
  FileTable table_;
};

struct PayloadFile {
  uint32_t Index;
  const PayloadOpener* Open;
};

// Payload files in file-list order, each Index once.
std::vector<PayloadFile> PayloadOrder(const PackageContents& contents) {
  std::vector<PayloadFile> files;
  std::map<uint32_t, bool> taken;
  for (const TCOMPILE_FILE_DATA& record : contents.Setup.FileList) {
    auto it = contents.Payload.find(record.Index);
    if (record.Kind == kProductFolder || it == contents.Payload.end() || taken[record.Index])
      continue;
    taken[record.Index] = true;
    files.push_back({record.Index, &it->second});
  }
  for (const auto& [index, opener] : contents.Payload)
    if (!taken[index])
      throw std::invalid_argument("payload of index " + std::to_string(index) +
                                  " has no file record");
  return files;
}

// Compresses the payload files' chunks on several threads and hands the blocks to out in file
// order, so the output is the same whatever the thread count.
void WritePayload(PackageContents& contents, const std::vector<PayloadFile>& files,
                  const BlockCodec& codec, const WriteOptions& options, PayloadOutput& out) {
  unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (options.ChunkSize == 0) throw std::invalid_argument("chunk size 0");
  if (options.ChunkSize > kMaxBlockBytes)
    throw std::invalid_argument("a block holds at most " + std::to_string(kMaxBlockBytes) +
                                " bytes");

  struct Job {
    size_t file;
    size_t length;
    std::future<Bytes> block;
  };
  // A fixed set of workers takes chunks in order from a queue. Chunks are started while the bytes
  // under way stay below two full chunks per worker, so a slow chunk at the head does not leave
  // the other workers idle, and the small chunks of small files, counted by their size, fill the
  // gap. The count bound only keeps a flood of tiny files in check.
  struct Task {
    std::shared_ptr<Bytes> chunk;
    bool code = false;  // a chunk of an x86 program
    std::promise<Bytes> result;
  };
  struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Task>> queue;
    bool closing = false;
    std::vector<std::thread> workers;
    ~Pool() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        queue.clear();
      }
      wake.notify_all();
      for (std::thread& worker : workers) worker.join();
    }
  };
  uint64_t total = 0, done = 0;
  if (options.OnProgress)
    for (const PayloadFile& f : files) total += (*f.Open)()->Size();
  std::deque<Job> inFlight;
  size_t inFlightBytes = 0;
  const size_t maxBytesInFlight = 2 * size_t(threads) * options.ChunkSize;
  const size_t maxChunksInFlight = 64 * size_t(threads);
  // Declared after inFlight: its workers are joined before the futures go.
  Pool pool;
  for (unsigned i = 0; i < threads; ++i)
    pool.workers.emplace_back([&pool, &codec] {
      for (;;) {
        std::shared_ptr<Task> task;
        {
          std::unique_lock<std::mutex> lock(pool.mutex);
          pool.wake.wait(lock, [&pool] { return pool.closing || !pool.queue.empty(); });
          if (pool.queue.empty()) return;
          task = std::move(pool.queue.front());
          pool.queue.pop_front();
        }
        try {
          task->result.set_value(task->code ? codec.CompressCode(*task->chunk)
                                            : codec.Compress(*task->chunk));
        } catch (...) {
          task->result.set_exception(std::current_exception());
        }
        task->chunk.reset();
      }
    });
  size_t nextFile = 0;
  std::unique_ptr<ByteSource> source;
  uint64_t sourcePos = 0;
  bool sourceIsCode = false;  // decided by the file's first chunk

  auto nextSource = [&] {
    source.reset();
    ++nextFile;
  };
  // Starts compressing the next chunk; false when every chunk is under way.
  auto startNext = [&]() -> bool {
    while (nextFile < files.size()) {
      if (!source) {
        source = (*files[nextFile].Open)();
        sourcePos = 0;
        for (TCOMPILE_FILE_DATA& record : contents.Setup.FileList)
          if (record.Index == files[nextFile].Index && record.Kind != kProductFolder)
            record.Size = int64_t(source->Size());
      }
      uint64_t size = source->Size();
      if (sourcePos == size) {
        nextSource();
        continue;
      }
      size_t length = size_t(std::min<uint64_t>(options.ChunkSize, size - sourcePos));
      auto chunk = std::make_shared<Bytes>(length);
      if (source->ReadAt(sourcePos, *chunk) != length)
        throw std::runtime_error("cannot read the payload of index " +
                                 std::to_string(files[nextFile].Index));
      if (sourcePos == 0) sourceIsCode = options.BranchFilter && IsX86Program(*chunk);
      auto task = std::make_shared<Task>();
      task->chunk = chunk;
      task->code = sourceIsCode;
      inFlight.push_back({nextFile, length, task->result.get_future()});
      inFlightBytes += length;
      {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.queue.push_back(std::move(task));
      }
      pool.wake.notify_one();
      sourcePos += length;
      return true;
    }
    return false;
  };

  size_t begun = 0;
  auto beginUpTo = [&](size_t file) {
    for (; begun <= file && begun < files.size(); ++begun) out.BeginPiece(files[begun].Index);
  };
  for (;;) {
    while (inFlightBytes < maxBytesInFlight && inFlight.size() < maxChunksInFlight && startNext()) {
    }
    if (inFlight.empty()) break;
    Job job = std::move(inFlight.front());
    inFlight.pop_front();
    inFlightBytes -= job.length;
    beginUpTo(job.file);
    out.AddBlock(job.block.get());
    done += job.length;
    if (options.OnProgress) options.OnProgress(done, total);
  }
  if (!files.empty()) beginUpTo(files.size() - 1);
}

// The solid method: the files end to end in groups of about groupSize bytes, each compressed on
// a thread of its own and written in order. The wizard's start-up files come first and end their
// group, so the setup decodes no product data to show its first page.
void WriteSolidPayload(PackageContents& contents, std::vector<PayloadFile> files,
                       const BlockCodec& codec, const WriteOptions& options, PayloadOutput& out) {
  unsigned threads = options.Threads ? options.Threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  auto startup = [&](uint32_t index) {
    for (const TCOMPILE_FILE_DATA& record : contents.Setup.FileList)
      if (record.Index == index &&
          (record.Kind == kWizardResource || record.Kind == kComponentProgram ||
           record.Kind == kLanguageFile))
        return true;
    return false;
  };
  std::stable_partition(files.begin(), files.end(),
                        [&](const PayloadFile& f) { return startup(f.Index); });
  uint64_t total = 0, done = 0;
  for (const PayloadFile& f : files) total += (*f.Open)()->Size();
  const uint64_t groupSize =
      options.SolidGroupSize ? options.SolidGroupSize : SolidGroupSize(total);
  if (groupSize > kSolidMaxGroupBytes)
    throw std::invalid_argument("a solid group holds at most " +
                                std::to_string(kSolidMaxGroupBytes) + " bytes");

  struct Pending {
    std::vector<FileTableEntry> entries;
    std::future<Bytes> archive;  // none for a group of empty files only
    uint64_t bytes = 0;
  };
  std::deque<Pending> inFlight;
  auto writeFront = [&] {
    Pending p = std::move(inFlight.front());
    inFlight.pop_front();
    const SolidGroupKey key = p.archive.valid() ? out.AddGroup(p.archive.get()) : out.Here();
    for (FileTableEntry& e : p.entries) {
      e.Volume = key.Volume;
      e.Offset = key.Offset;
      out.AddEntry(e);
    }
    done += p.bytes;
    if (options.OnProgress) options.OnProgress(done, total);
  };
  // Joins the compressing threads when an exception leaves early.
  struct Drain {
    std::deque<Pending>& pending;
    ~Drain() {
      for (Pending& p : pending)
        if (p.archive.valid()) p.archive.wait();
    }
  } drain{inFlight};

  // A group is a list of runs of its files, read while the group is compressed: the build holds
  // the encoders' windows, not the groups.
  struct Run {
    uint32_t index;
    const PayloadOpener* open;
    uint64_t from;  // in the file
    uint64_t at;    // in the group
    uint64_t length;
  };
  auto runs = std::make_shared<std::vector<Run>>();
  uint64_t groupBytes = 0;
  std::vector<FileTableEntry> entries;
  uint64_t codeBytes = 0;
  auto flush = [&] {
    if (groupBytes == 0 && entries.empty()) return;
    // Waited for first, so no more encoders run than threads.
    while (inFlight.size() >= threads) writeFront();
    Pending p;
    p.entries = std::move(entries);
    p.bytes = groupBytes;
    if (groupBytes > 0) {
      // A group mostly of x86 programs gets the branch filter.
      const bool code = options.BranchFilter && codeBytes * 2 >= groupBytes;
      p.archive = std::async(std::launch::async, [&codec, group = runs, size = groupBytes, code] {
        std::unique_ptr<ByteSource> source;
        size_t open = SIZE_MAX;
        auto read = [&](uint64_t offset, std::span<uint8_t> into) {
          while (!into.empty()) {
            auto it = std::upper_bound(group->begin(), group->end(), offset,
                                       [](uint64_t at, const Run& r) { return at < r.at; });
            const size_t i = size_t(it - group->begin()) - 1;
            const Run& run = (*group)[i];
            if (i != open) {
              source = (*run.open)();
              open = i;
            }
            const size_t take =
                size_t(std::min<uint64_t>(into.size(), run.at + run.length - offset));
            if (source->ReadAt(run.from + (offset - run.at), into.first(take)) != take)
              throw std::runtime_error("cannot read the payload of index " +
                                       std::to_string(run.index));
            into = into.subspan(take);
            offset += take;
          }
        };
        return codec.CompressStream(size, read, code, kSolidMaxDictionary);
      });
    }
    inFlight.push_back(std::move(p));
    entries.clear();
    runs = std::make_shared<std::vector<Run>>();
    groupBytes = 0;
    codeBytes = 0;
  };

  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0 && startup(files[i - 1].Index) && !startup(files[i].Index)) flush();
    const uint32_t index = files[i].Index;
    std::unique_ptr<ByteSource> source = (*files[i].Open)();
    const uint64_t size = source->Size();
    for (TCOMPILE_FILE_DATA& record : contents.Setup.FileList)
      if (record.Index == index && record.Kind != kProductFolder) record.Size = int64_t(size);
    Bytes head(size_t(std::min<uint64_t>(size, 4096)));
    if (source->ReadAt(0, head) != head.size())
      throw std::runtime_error("cannot read the payload of index " + std::to_string(index));
    source.reset();
    const bool code = options.BranchFilter && IsX86Program(head);
    if (size == 0) entries.push_back({index, 0, uint32_t(groupBytes), 0, 0});
    for (uint64_t pos = 0; pos < size;) {
      const uint64_t take = std::min(groupSize - groupBytes, size - pos);
      runs->push_back({index, files[i].Open, pos, groupBytes, take});
      entries.push_back({index, 0, uint32_t(groupBytes), 0, uint32_t(take)});
      if (code) codeBytes += take;
      groupBytes += take;
      pos += take;
      if (groupBytes == groupSize) flush();
    }
  }
  flush();
  while (!inFlight.empty()) writeFront();
}

void WriteAnyPayload(PackageContents& contents, const std::vector<PayloadFile>& files,
                     const BlockCodec& codec, const WriteOptions& options, PayloadOutput& out) {
  if (options.Method == kSolidMethod)
    WriteSolidPayload(contents, files, codec, options, out);
  else
    WritePayload(contents, files, codec, options, out);
}

// The seven items end to end, in the order the readers expect to find them.
Bytes BuildSupportBlock(const PackageContents& contents, const FileTable& table,
                        PackageTrailer& t) {
  Bytes fileTable = WriteFileTable(table);
  Bytes setupData = contents.Setup.Serialize();
  ByteWriter block;
  auto place = [&](std::span<const uint8_t> item, uint32_t& offset, uint32_t& size) {
    if (block.size() + item.size() > UINT32_MAX)
      throw std::runtime_error("the support block passes 4 GiB");
    offset = uint32_t(block.size());
    size = uint32_t(item.size());
    block.bytes(item);
  };
  uint32_t fileTableSize = 0;
  place(fileTable, t.FileTableOffset, fileTableSize);
  t.FileTableSize = fileTableSize;
  t.FileCount = uint32_t(table.size());
  place(setupData, t.SetupDataOffset, t.SetupDataSize);
  place(contents.ZipLib, t.ZipLibOffset, t.ZipLibSize);
  place(contents.SevenZipLib, t.SevenZipOffset, t.SevenZipSize);
  place(contents.MusicLib, t.MusicLibOffset, t.MusicLibSize);
  place(contents.Uninstaller, t.UninstallerOffset, t.UninstallerSize);
  place(contents.Engine, t.EngineOffset, t.EngineSize);
  return ZlibCompress(block.data(), kZlibBestCompression);
}

}  // namespace

WriteResult WritePackage(PackageContents contents, const WriteOptions& options,
                         const fs::path& out) {
  BlockCodecs builtIn;
  const BlockCodecs& codecs = options.Codecs ? *options.Codecs : builtIn;
  const uint32_t coder = options.Method == kSolidMethod ? kSolidGroupCodec : options.Method;
  const BlockCodec* codec = coder <= 2 ? codecs.Find(coder) : nullptr;
  if (!codec)
    throw std::invalid_argument("no encoder for compression method " +
                                std::to_string(options.Method));
  std::vector<PayloadFile> files = PayloadOrder(contents);

  if (options.Form == PackageForm::Resource) {
    // Found before the payload is compressed rather than after.
    if (options.LauncherImage.empty())
      throw std::invalid_argument("the resource form needs the launcher (Ins_exe.exe)");
    // The stream is written as the appended form without a launcher, then copied into the
    // launcher's resource; offsets count from the start of the resource data either way.
    WriteOptions streamOptions = options;
    streamOptions.Form = PackageForm::Appended;
    streamOptions.LauncherImage.clear();
    fs::path streamPath = out;
    streamPath += ".package";
    struct RemoveStream {
      fs::path path;
      ~RemoveStream() {
        std::error_code ec;
        fs::remove(path, ec);
      }
    } removeStream{streamPath};
    WriteResult result = WritePackage(std::move(contents), streamOptions, streamPath);
    FileSource stream(streamPath);
    OutputFile program(out);
    WritePeWithResource(options.LauncherImage, kPackageResourceType, kPackageResourceName, stream,
                        program.Stream());
    program.Close();
    program.Commit();
    return result;
  }

  WriteResult result;
  PackageTrailer& t = result.Trailer;
  t.PackageFlag = kPackageFlagWritten;
  t.Method = options.Method;

  if (options.Form == PackageForm::Appended) {
    OutputFile package(out);
    package.Write(options.LauncherImage);
    PayloadOutput payload(package, options.LauncherImage.size());
    WriteAnyPayload(contents, files, *codec, options, payload);
    result.Files = payload.Finish();
    Bytes block = BuildSupportBlock(contents, result.Files, t);
    // The file ends on the alignment of a certificate table, so signing it appends the table
    // right after the trailer, with no padding between.
    const uint64_t end = payload.Position() + block.size() + kTrailerSize;
    const Bytes padding(size_t((kCertificateTableAlignment - end % kCertificateTableAlignment) %
                               kCertificateTableAlignment));
    if (payload.Position() + padding.size() > UINT32_MAX || block.size() > UINT32_MAX)
      throw std::runtime_error("the package passes 4 GiB; use the split form");
    package.Write(padding);
    t.BlockOffset = uint32_t(payload.Position() + padding.size());
    t.BlockSize = uint32_t(block.size());
    package.Write(block);
    package.Write(t.Serialize());
    package.Close();
    package.Commit();
    result.Volumes = 1;
    return result;
  }

  if (options.VolumeSize == 0) throw std::invalid_argument("volume size 0");
  PayloadOutput payload(out / "Data", options.VolumeSize);
  WriteAnyPayload(contents, files, *codec, options, payload);
  result.Files = payload.Finish();
  result.Volumes = payload.Volumes();
  Bytes block = BuildSupportBlock(contents, result.Files, t);
  if (block.size() > UINT32_MAX) throw std::runtime_error("the support block passes 4 GiB");
  t.BlockOffset = 0;
  t.BlockSize = uint32_t(block.size());
  OutputFile sideFile(out / kSideFileName);
  sideFile.Write(block);
  sideFile.Write(t.Serialize());
  sideFile.Close();
  result.Hashes.SideFile = sideFile.Hash();
  result.Hashes.Volumes = payload.Hashes();
  std::unique_ptr<OutputFile> launcher;
  if (!options.LauncherName.empty()) {
    // The launcher carries the hashes: it runs "_Setup.dat" and the volumes only when they match.
    launcher = std::make_unique<OutputFile>(out / options.LauncherName);
    if (!IsX86Program(options.LauncherImage)) {
      launcher->Write(options.LauncherImage);
    } else {
      MemorySource hashes(result.Hashes.Serialize());
      WritePeWithResource(options.LauncherImage, kPackageResourceType, kSplitHashesResourceName,
                          hashes, launcher->Stream());
    }
    launcher->Close();
  }
  payload.Commit();
  sideFile.Commit();
  if (launcher) launcher->Commit();
  return result;
}

std::string BuildMachinePath(std::string_view hostPath) {
  std::string path(hostPath);
  for (char& c : path)
    if (c == '/') c = '\\';
#ifndef _WIN32
  if (!path.empty() && path[0] == '\\') path.insert(0, "Z:");
#endif
  return path;
}

}  // namespace setupkit
