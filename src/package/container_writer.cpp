/*
 * Writes a package strictly front to back through a byte sink: stub, zero padding, container
 * header, then the blocks, with the payload last. Nothing already written is revisited, so a
 * block's size and CRC must be known before its header goes out. The stage enforces the order
 * Begin, the Add calls, Finish; a failed write makes it kBroken, and no later call leaves that
 * state. Names whose headers were written are remembered so that a duplicate is refused.
 */
#include "package/container_writer.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/scramble.h"
#include "package/container_format.h"

namespace sfx {
namespace {

using container::kAlignment;
using container::kMaxHeaderOffset;

// The largest length the header's 2-byte name length field can hold.
constexpr size_t kMaxNameLength = 65535;

std::string Quoted(std::string_view name) { return "block '" + std::string(name) + "'"; }

// Appends the low `bytes` bytes of `value`, lowest first; higher bytes are dropped silently, so
// callers check the range. For example, 300 in 2 bytes becomes 2C 01.
void StoreLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The number goes in the high four bits and the switches in the low ones: flags 3 with check_crc
// and scrambled gives 0x33. AddBlock refuses numbers above 15, whose upper bits the cast would
// lose.
uint8_t FlagByte(const BlockLayout& layout) {
  uint8_t flags = static_cast<uint8_t>(layout.flags << container::kFlagsShift);
  if (layout.check_crc) flags |= container::kFlagCheckCrc;
  if (layout.scrambled) flags |= container::kFlagScrambled;
  if (layout.bit2) flags |= container::kFlagBit2;
  return flags;
}

}  // namespace

// The sink keeps a reference, so `file` must outlive it and every writer using it.
ByteSink SinkToFile(platform::OutputFile& file) {
  return [&file](const void* data, size_t size) { return file.Write(data, size); };
}

ByteSink SinkToString(std::string& out) {
  return [&out](const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
    return Status::Ok();
  };
}

// Derived from the name alone, so WriteBlockHeader and AddBlock arrive at the same key
// independently. It is never zero.
uint8_t BlockKeyFor(std::string_view name) {
  const auto key = static_cast<uint8_t>(Crc32(name) & 0xFF);
  return key != 0 ? key : 0x5A;
}

ContainerWriter::ContainerWriter(ByteSink sink) : sink_(std::move(sink)) {}

// An empty piece never reaches the sink, as with the padding of an aligned stub. The byte count
// grows only after the sink reports success.
Status ContainerWriter::Write(const void* data, size_t size) {
  if (size == 0) return Status::Ok();
  Status status = sink_(data, size);
  if (!status) {
    stage_ = Stage::kBroken;
    return status;
  }
  bytes_written_ += static_cast<int64_t>(size);
  return Status::Ok();
}

Status ContainerWriter::Begin(std::string_view stub) {
  if (stage_ != Stage::kStart) return Status::Failure("the package has already been begun");
  const auto stub_size = static_cast<int64_t>(stub.size());
  // Rounds up to the next multiple of 512, where the reader probes: 1000 becomes 1024, while 1024
  // and 0 stay as they are.
  const int64_t padded = (stub_size + kAlignment - 1) / kAlignment * kAlignment;
  if (padded > kMaxHeaderOffset) {
    return Status::Failure("the stub is too large (" + std::to_string(stub_size) +
                           " bytes): the container header must start within the first " +
                           std::to_string(kMaxHeaderOffset) + " bytes");
  }
  if (Status s = Write(stub.data(), stub.size()); !s) return s;
  const std::string padding(static_cast<size_t>(padded - stub_size), '\0');
  if (Status s = Write(padding.data(), padding.size()); !s) return s;

  std::string header(container::kSignature);
  header.push_back(static_cast<char>(container::kVersion));
  header.append(3, '\0');
  if (Status s = Write(header.data(), header.size()); !s) return s;
  header_offset_ = padded;
  stage_ = Stage::kBlocks;
  return Status::Ok();
}

// Runs before any byte of the block is written, so a refusal leaves the stage unchanged and the
// caller can go on with another block.
Status ContainerWriter::CheckNewBlock(std::string_view name, int64_t data_size) {
  switch (stage_) {
    case Stage::kStart: return Status::Failure(Quoted(name) + ": the package has not been begun");
    case Stage::kAfterZip:
      return Status::Failure(Quoted(name) + ": no block may follow the zip block");
    case Stage::kFinished:
      return Status::Failure(Quoted(name) + ": the package is already finished");
    case Stage::kBroken: return Status::Failure(Quoted(name) + ": an earlier write failed");
    case Stage::kBlocks: break;
  }
  if (name.empty()) return Status::Failure("a block needs a name");
  if (name.size() > kMaxNameLength) {
    return Status::Failure("block name of " + std::to_string(name.size()) +
                           " bytes is too long (at most 65535)");
  }
  // The reader's IndexOf returns the first match, so a second block of the same name could not be
  // reached by name.
  if (names_.count(name) != 0) return Status::Failure(Quoted(name) + " is already in the package");
  // The reader does not list a block without data.
  if (data_size <= 0) return Status::Failure(Quoted(name) + " has no data");
  return Status::Ok();
}

// Expects CheckNewBlock to have passed; the caller must then write exactly `data_size` bytes, or
// the reader would look for the next block at the wrong place.
Status ContainerWriter::WriteBlockHeader(std::string_view name, int64_t data_size, uint32_t crc,
                                         const BlockLayout& layout) {
  const uint8_t key = BlockKeyFor(name);
  const auto name_len = static_cast<int64_t>(name.size());
  std::string header(container::kBlockSignature);
  // Counts from the end of this field: a 6-byte name with 100 data bytes stores 8 + 6 + 100 = 114.
  StoreLittleEndian(header,
                    static_cast<uint64_t>(container::kBlockSizeOverhead + name_len + data_size), 8);
  StoreLittleEndian(header, crc, 4);
  header.push_back(static_cast<char>(FlagByte(layout)));
  header.push_back(static_cast<char>(key));
  StoreLittleEndian(header, static_cast<uint64_t>(name_len), 2);
  // Scrambled whatever the layout says, because the reader unscrambles every name.
  header.append(XorText(name, key));
  if (Status s = Write(header.data(), header.size()); !s) return s;
  names_.emplace(name);
  return Status::Ok();
}

// With the CRC flag set, Verify really compares the data; without it, Verify reports success
// unread.
Status ContainerWriter::AddConfig(std::string_view text) {
  return AddBlock(container::kConfigBlock, text, BlockLayout{.check_crc = true});
}

Status ContainerWriter::AddResource(std::string_view name, std::string_view data) {
  return AddBlock(name, data, BlockLayout{});
}

Status ContainerWriter::AddBlock(std::string_view name, std::string_view data,
                                 const BlockLayout& layout) {
  if (Status s = CheckNewBlock(name, static_cast<int64_t>(data.size())); !s) return s;
  if (name == container::kZipBlock) {
    return Status::Failure(Quoted(name) + " is the payload: it is written by AddZip, last");
  }
  if (layout.flags > 15) {
    return Status::Failure(Quoted(name) + ": flags " + std::to_string(layout.flags) +
                           " do not fit in 4 bits");
  }
  // The CRC covers the plain data, since Verify unscrambles each chunk before adding it to its
  // CRC.
  if (Status s = WriteBlockHeader(name, static_cast<int64_t>(data.size()), Crc32(data), layout);
      !s) {
    return s;
  }
  if (!layout.scrambled) return Write(data.data(), data.size());
  const std::string scrambled = XorText(data, BlockKeyFor(name));
  return Write(scrambled.data(), scrambled.size());
}

// Reads the file twice, first for the CRC that the header needs and then to copy the data, so
// memory use stays at one buffer whatever the payload's size.
Status ContainerWriter::AddZip(const platform::RandomAccessFile& zip) {
  const std::string_view name = container::kZipBlock;
  SFX_ASSIGN_OR_RETURN(const int64_t size, zip.Size());
  SFX_RETURN_IF_ERROR(CheckNewBlock(name, size));

  const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  // Reads the whole file in buffer-sized pieces, handing each to `use`, and returns its CRC.
  const auto pass = [&](const auto& use) -> Result<uint32_t> {
    uint32_t crc = kCrcPreset;
    for (int64_t pos = 0; pos < size;) {
      const auto want =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kCopyBufferSize), size - pos));
      SFX_ASSIGN_OR_RETURN(const size_t got, zip.ReadAt(pos, buffer.get(), want));
      if (got < want) {
        return Status::Failure(Quoted(name) + ": the zip file became shorter while being read");
      }
      crc = CrcUpdate(buffer.get(), want, crc);
      SFX_RETURN_IF_ERROR(use(buffer.get(), want));
      pos += static_cast<int64_t>(want);
    }
    return crc ^ 0xFFFFFFFFu;
  };

  // Nothing has been written yet, so a read failure here leaves the writer usable.
  SFX_ASSIGN_OR_RETURN(const uint32_t crc, pass([](const char*, size_t) { return Status::Ok(); }));
  SFX_RETURN_IF_ERROR(
      WriteBlockHeader(name, size, crc, BlockLayout{.check_crc = true, .scrambled = false}));
  auto copied_crc = pass([this](const char* data, size_t n) { return Write(data, n); });
  // The header already promises `size` bytes. A failed read does not pass through Write, so the
  // stage must be set to broken here.
  if (!copied_crc) {
    stage_ = Stage::kBroken;
    return copied_crc.status();
  }
  // Catches content that changed between the passes while the length still sufficed.
  if (*copied_crc != crc) {
    stage_ = Stage::kBroken;
    return Status::Failure(Quoted(name) + ": the zip file changed while being read");
  }
  stage_ = Stage::kAfterZip;
  return Status::Ok();
}

// Writes nothing, as the format has no trailer. A container without blocks is refused because the
// reader's Open would reject it; a zip block is not required.
Status ContainerWriter::Finish() {
  if (stage_ == Stage::kBroken) return Status::Failure("an earlier write failed");
  if (stage_ == Stage::kStart) return Status::Failure("the package has not been begun");
  if (names_.empty()) return Status::Failure("the container holds no block");
  stage_ = Stage::kFinished;
  return Status::Ok();
}

}  // namespace sfx
