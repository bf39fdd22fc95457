// One container operation per run, for timing from the outside (container_bench.sh):
//   container_bench open <package>            TVXContainerFile::Open, once
//   container_bench verify <package> <block>  fast Verify of one block, once
//   container_bench pack <out> <stub> <zip>   writes a package: stub, a config block, the zip
// Exit status 0 on success, 1 when Open or Verify says no, 2 on errors and bad usage.
// Paths are taken as UTF-8.
#include <cstdio>
#include <string>
#include <string_view>

#include "package/container_file.h"
#include "package/container_writer.h"
#include "platform/file.h"

namespace {

using sfx::Utf8ToWide;

int Fail(const std::string& message) {
  std::fprintf(stderr, "container_bench: %s\n", message.c_str());
  return 2;
}

int OpenCommand(const char* package) {
  sfx::TVXContainerFile container;
  if (const sfx::Status opened = container.Open(Utf8ToWide(package)); !opened) {
    std::fprintf(stderr, "container_bench: %s\n", opened.message().c_str());
    return 1;
  }
  return 0;
}

int VerifyCommand(const char* package, const char* block) {
  sfx::TVXContainerFile container;
  if (const sfx::Status opened = container.Open(Utf8ToWide(package)); !opened) {
    return Fail(opened.message());
  }
  auto verified = container.Verify(block, /*fast=*/true, nullptr);
  if (!verified) return Fail(verified.message());
  if (!*verified) std::fprintf(stderr, "container_bench: block '%s' does not match\n", block);
  return *verified ? 0 : 1;
}

sfx::Status Pack(const char* out, const char* stub_path, const char* zip_path) {
  auto stub = sfx::platform::ReadWholeFile(Utf8ToWide(stub_path), 64 * 1024 * 1024);
  if (!stub) return stub.status();
  auto zip = sfx::platform::OpenForReading(Utf8ToWide(zip_path));
  if (!zip) return zip.status();
  auto output = sfx::platform::CreateOutputFile(Utf8ToWide(out));
  if (!output) return output.status();
  sfx::ContainerWriter writer(sfx::SinkToFile(**output));
  if (sfx::Status s = writer.Begin(*stub); !s) return s;
  if (sfx::Status s = writer.AddConfig("archive_id=1\n"); !s) return s;
  if (sfx::Status s = writer.AddZip(**zip); !s) return s;
  if (sfx::Status s = writer.Finish(); !s) return s;
  return (*output)->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "open" && argc == 3) return OpenCommand(argv[2]);
  if (command == "verify" && argc == 4) return VerifyCommand(argv[2], argv[3]);
  if (command == "pack" && argc == 5) {
    const sfx::Status s = Pack(argv[2], argv[3], argv[4]);
    return s ? 0 : Fail(s.message());
  }
  std::fprintf(stderr,
               "usage: container_bench open <package>\n"
               "       container_bench verify <package> <block>\n"
               "       container_bench pack <out> <stub> <zip>\n");
  return 2;
}
