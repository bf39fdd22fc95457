#include "stub_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "package/container_file.h"
#include "package/container_format.h"
#include "platform/file.h"

namespace sfx::pack {
namespace {

using namespace std::string_view_literals;

// Windows images: the DOS header points to the PE signature, the COFF header follows it
// (machine at +4, optional header size at +20, characteristics at +22), then the optional header
// (magic at +24). A PE32+ optional header counts its data directories at +108 and lists them
// from +112, eight bytes each; the fifth locates the certificate table, which holds the
// Authenticode signature.
constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kPeHeaderPointer = 0x3C;
constexpr size_t kPeHeadersSize = 24;  // signature and COFF header
constexpr uint16_t kPeMachineAmd64 = 0x8664;
constexpr uint16_t kPeExecutableImage = 0x0002;
constexpr uint16_t kPeDll = 0x2000;
constexpr uint16_t kPe32PlusMagic = 0x020B;
constexpr size_t kPe32PlusDirectoryCount = 108;
constexpr size_t kPe32PlusDirectories = 112;
constexpr uint32_t kCertificateTableEntry = 4;

// ELF images: class at 4, byte order at 5, type at 16, machine at 18.
constexpr size_t kElfHeaderSize = 64;
constexpr char kElfClass64 = 2;
constexpr char kElfLittleEndian = 1;
constexpr uint16_t kElfExecutable = 2;
constexpr uint16_t kElfSharedObject = 3;  // also what a position-independent program is
constexpr uint16_t kElfMachineX86_64 = 62;

// Little-endian fields; the caller has checked that they lie within `bytes`.
uint16_t U16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}
uint32_t U32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(U16(bytes, at)) | static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
}

std::string Hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Why a Windows image cannot be the stub; empty when it can.
std::string PeProblem(std::string_view image) {
  if (image.size() < kDosHeaderSize) return "is cut short (no PE header)";
  const uint32_t pe = U32(image, kPeHeaderPointer);
  if (pe > image.size() - kPeHeadersSize || image.substr(pe, 4) != "PE\0\0"sv) {
    return "is not a Windows program (no PE header)";
  }
  if (const uint16_t machine = U16(image, pe + 4); machine != kPeMachineAmd64) {
    return "is a Windows program for another machine (" + Hex16(machine) + "), not x86-64";
  }
  const uint16_t characteristics = U16(image, pe + 22);
  if ((characteristics & kPeExecutableImage) == 0 || (characteristics & kPeDll) != 0) {
    return "is a DLL or an object file, not a Windows program";
  }
  const size_t optional_header = pe + kPeHeadersSize;
  if (U16(image, pe + 20) < 2 || image.size() - optional_header < 2 ||
      U16(image, optional_header) != kPe32PlusMagic) {
    return "is not a 64-bit (PE32+) Windows program";
  }
  // Signing covers the file up to its certificate table, which must come last: the container
  // appended behind it would leave the package with a signature that does not verify.
  const size_t entry = kPe32PlusDirectories + size_t{8} * kCertificateTableEntry;
  if (U16(image, pe + 20) >= entry + 8 && image.size() - optional_header >= entry + 8 &&
      U32(image, optional_header + kPe32PlusDirectoryCount) > kCertificateTableEntry &&
      U32(image, optional_header + entry + 4) != 0) {
    return "carries an Authenticode signature, which the package would break (sign the package "
           "instead)";
  }
  return {};
}

// Why an ELF image cannot be the stub; empty when it can.
std::string ElfProblem(std::string_view image) {
  if (image.size() < kElfHeaderSize) return "is cut short (no ELF header)";
  if (image[4] != kElfClass64 || image[5] != kElfLittleEndian) {
    return "is not a 64-bit little-endian ELF file";
  }
  if (const uint16_t type = U16(image, 16); type != kElfExecutable && type != kElfSharedObject) {
    return "is an ELF file but not a program";
  }
  if (const uint16_t machine = U16(image, 18); machine != kElfMachineX86_64) {
    return "is an ELF program for another machine (" + std::to_string(machine) + "), not x86-64";
  }
  return {};
}

// The marker's bytes. Only their complement is compiled into sfxpack, turned back at run time
// through a volatile that the compiler cannot fold away: holding the plain bytes, sfxpack's own
// executable would pass for a stub.
std::string StubMarker() {
  static constexpr auto kComplement = [] {
    std::array<uint8_t, container::kStubMarker.size()> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(~static_cast<uint8_t>(container::kStubMarker[i]));
    }
    return bytes;
  }();
  static volatile uint8_t flip = 0xFF;
  std::string marker(kComplement.size(), '\0');
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = static_cast<char>(kComplement[i] ^ flip);
  return marker;
}

}  // namespace

Status CheckStubImage(std::string_view image, const std::string& name) {
  std::string problem;
  if (image.empty()) {
    problem = "is empty, not a program";
  } else if (image.starts_with("MZ")) {
    problem = PeProblem(image);
  } else if (image.starts_with("\x7f"
                               "ELF")) {
    problem = ElfProblem(image);
  } else {
    problem = "is not a program (neither a Windows nor an ELF executable)";
  }
  if (problem.empty() && image.find(StubMarker()) == std::string_view::npos) {
    problem = "is not our setup program (it lacks the marker that sfx-setup carries)";
  }
  if (problem.empty()) return Status::Ok();
  return Status::Failure(name + ": " + problem + "; --stub takes sfx-setup.exe or sfx-setup");
}

Result<std::string> ReadStub(const WideString& path, int64_t max_size) {
  // Looked for as the installer looks for it, in the file as it is; a file that cannot be read
  // holds no container and fails on reading below.
  TVXContainerFile package;
  if (package.Open(path)) {
    std::string blocks;
    for (const TVXArchiveBlock& block : package.Blocks()) {
      blocks += (blocks.empty() ? "" : ", ") + block.Name;
    }
    return Result<std::string>::Failure(
        WideToUtf8(path) + ": is a finished package (it already carries a container: " + blocks +
        "), which the installer would open instead of the new one; --stub takes sfx-setup.exe "
        "or sfx-setup");
  }
  auto image = platform::ReadWholeFile(path, max_size);
  if (!image) return image;
  if (Status s = CheckStubImage(*image, WideToUtf8(path)); !s) return s;
  return image;
}

}  // namespace sfx::pack
