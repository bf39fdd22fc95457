// verify's look at a package's certificate table: where it lies, and what fills it.
#include "signature_table.h"

#include <gtest/gtest.h>

#include "pe_fixture.h"
#include "support/package_builder.h"

namespace sfx::pack {
namespace {

using State = SignatureCheck::State;

// A certificate entry: length, revision, type, then a DER SEQUENCE of `content` bytes.
std::string Entry(size_t content, uint16_t revision = 0x0200, uint16_t type = 2) {
  // 0x30 is the DER tag of a SEQUENCE, and 0x82 says that two length bytes follow, high byte
  // first, unlike the little-endian fields of the entry's own header. `content` must therefore fit
  // in 16 bits.
  std::string der = "\x30\x82";
  der.push_back(static_cast<char>(content >> 8));
  der.push_back(static_cast<char>(content & 0xFF));
  der.append(content, 'c');
  std::string out;
  // The length counts this 8-byte header and the 4 DER bytes as well: Entry(200) claims 8 + 4 +
  // 200 = 212 bytes.
  AppendLe32(out, static_cast<uint32_t>(8 + der.size()));
  AppendLe16(out, revision);
  AppendLe16(out, type);
  return out + der;
}

std::string Padded(std::string entry) {
  // The entry's length field is left alone, so a 212-byte entry takes up 216 bytes and still
  // claims 212.
  entry.resize(AlignUp(entry.size(), 8), '\0');
  return entry;
}

// A program of `body` bytes (the last `container` of them a package's container), then
// `table` named by its directory entry at `at` with `size` (default: right behind, whole).
struct Signed {
  std::string file;
  int64_t container_end = 0;
};
Signed MakeSigned(const std::string& table, int64_t at = -1, int64_t size = -1,
                  size_t container = 1000) {
  Signed out;
  out.file = testing::MakeProgram({}, std::string(container, 'k'));
  // Taken before the alignment padding, so the zero bytes between container and table belong to
  // neither.
  out.container_end = static_cast<int64_t>(out.file.size());
  out.file.resize(AlignUp(out.file.size(), 8), '\0');
  const size_t directory = 0x98 + 112 + 8 * kCertificateDirectory;
  // The directory entry is a file offset followed by a size. The offset must be taken before the
  // table is appended, while the file's size is still the table's start. The defaults are -1 so
  // that a test can store a real 0.
  PutLe32(out.file, directory, static_cast<uint32_t>(at >= 0 ? at : out.file.size()));
  PutLe32(out.file, directory + 4, static_cast<uint32_t>(size >= 0 ? size : table.size()));
  out.file += table;
  return out;
}

SignatureCheck Check(const Signed& package) {
  fixtures::MemoryFile file(package.file);
  auto check =
      CheckSignatureTable(file, static_cast<int64_t>(package.file.size()), package.container_end);
  // A failed call is recorded without ending the test; the default result returned then keeps the
  // caller from reading a value that is not there.
  EXPECT_TRUE(check) << check.message();
  return check ? *check : SignatureCheck{};
}

TEST(SignatureTableTest, ConsistentTablesCountTheirEntries) {
  const SignatureCheck one = Check(MakeSigned(Padded(Entry(1500))));
  EXPECT_EQ(one.state, State::kConsistent) << one.problem;
  EXPECT_EQ(one.certificates, 1);
  // The last entry's padding may be left out.
  const SignatureCheck two = Check(MakeSigned(Padded(Entry(100)) + Entry(33)));
  EXPECT_EQ(two.state, State::kConsistent) << two.problem;
  EXPECT_EQ(two.certificates, 2);
}

TEST(SignatureTableTest, UnsignedAndOtherPrograms) {
  Signed unsigned_program{testing::MakeProgram({}, "container"), 0};
  EXPECT_EQ(Check(unsigned_program).state, State::kUnsigned);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  Signed elf{std::string("\x7f"
                         "ELF",
                         4) +
                 std::string(200, '\0'),
             0};
  EXPECT_EQ(Check(elf).state, State::kNotWindows);
}

TEST(SignatureTableTest, TablesTheFileContradicts) {
  const std::string table = Padded(Entry(200));
  Signed appended = MakeSigned(table);
  appended.file += "appended after signing";
  Signed misaligned = MakeSigned(table);
  // Moves the start back by 4 from a multiple of 8. The size stays, so the range also stops 4
  // bytes before the end of the file; the case expects the alignment to be reported.
  PutLe32(misaligned.file, 0x98 + 112 + 8 * kCertificateDirectory,
          static_cast<uint32_t>(misaligned.file.size() - table.size() - 4));
  Signed over_container = MakeSigned(table);
  // The padding before the table is at most 7 bytes, so 8 more always carry the container's end
  // past the table's start.
  over_container.container_end += 8;
  // Length, revision and type are valid here, which leaves the zeros in place of the DER SEQUENCE
  // as the only thing to object to.
  std::string garbage(table.size(), '\0');
  PutLe32(garbage, 0, static_cast<uint32_t>(garbage.size()));
  PutLe16(garbage, 4, 0x0200);
  PutLe16(garbage, 6, 2);
  Signed over_sections = MakeSigned(table);
  // The size is adjusted with the start, so the range is aligned and still ends with the file.
  PutLe32(over_sections.file, 0x98 + 112 + 8 * kCertificateDirectory, 0x800);
  PutLe32(over_sections.file, 0x98 + 112 + 8 * kCertificateDirectory + 4,
          static_cast<uint32_t>(over_sections.file.size() - 0x800));
  const struct {
    const char* name;
    Signed package;
    const char* problem;
  } cases[] = {
      {"something appended", appended, "ends at "},
      {"misaligned", misaligned, "does not start at a multiple of 8"},
      {"over the container", over_container, "overlaps the container"},
      {"half empty", MakeSigned(table, -1, 0), "is half empty"},
      {"over the sections", over_sections, "overlaps the program's sections"},
      {"revision", MakeSigned(Padded(Entry(200, 0x0300))), "has revision 768"},
      {"type", MakeSigned(Padded(Entry(200, 0x0200, 1))), "is of type 1"},
      {"no PKCS #7", MakeSigned(garbage), "does not hold a PKCS #7 structure"},
      {"entry longer than the table", MakeSigned(Entry(200).substr(0, 150)), "claims 212 bytes"},
      {"entries short of the table", MakeSigned(Padded(Entry(200)) + "1234"), "is cut short"},
  };
  // `problem` is only a part of the expected message, so the wording around it may change.
  // Revision 0x0300 appears there in decimal, as 768.
  for (const auto& c : cases) {
    const SignatureCheck check = Check(c.package);
    EXPECT_EQ(check.state, State::kInconsistent) << c.name;
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.name << ": " << check.problem;
  }
}

}  // namespace
}  // namespace sfx::pack
