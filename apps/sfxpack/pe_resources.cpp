/*
 * Converts between the three-level resource tree of a program and a flat list of resources, and
 * rebuilds a program around a new list. Reading descends from the root table and emits one
 * Resource for each data entry. Writing sorts the list, groups it into a tree shape, computes the
 * place of each table, and only then emits bytes, so the emitting order has to match the computed
 * layout exactly. Replacement parses the image, runs its checks, lays out the new section and
 * copies the file around it. The rebuild relies on those checks having passed, and the checksum
 * comes last because it covers all the other changes.
 */
#include "pe_resources.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace sfx::pack {
namespace {

// A directory table: 16 bytes of header (the counts of named and of numbered entries at 12 and
// 14), then 8-byte entries: the key (a number, or with the high bit the offset of a name) and
// the target (with the high bit the offset of a table one level down, else of a data entry).
// A data entry: the data's address, its size and its code page. Offsets count from the
// resource directory's start.
constexpr size_t kTableHeaderSize = 16;
constexpr size_t kTableEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000;
constexpr int kLevels = 3;  // type, name, language
// Bounds both the entries visited while reading and the resources accepted for writing.
constexpr size_t kMaxEntries = 65536;
constexpr size_t kDataAlignment = 8;

// Walks the tree depth first. Table, name and data entry offsets count within tree_, while a
// resource's data is given by address and so is looked up through headers_ and image_. The reader
// holds a reference and views, so the headers and the image must outlive it.
class TreeReader {
 public:
  TreeReader(const PeHeaders& headers, std::string_view image, std::string_view tree)
      : headers_(headers), image_(image), tree_(tree) {}

  // `path` is one scratch Resource shared by the whole walk. A level overwrites its own field and
  // leaves those above it alone, so at a data entry it holds the complete type, name and language.
  Status ReadTable(uint32_t offset, int level, Resource& path, std::vector<Resource>& out) {
    if (offset > tree_.size() || tree_.size() - offset < kTableHeaderSize) {
      return Status::Failure("a resource directory table lies outside the resource section");
    }
    // Named and numbered entries lie in one run, so only the total matters here; the key itself
    // tells which kind it is. Two 16-bit counts can add up to 131070, hence size_t.
    const size_t count = size_t{Le16(tree_, offset + 12)} + Le16(tree_, offset + 14);
    if ((tree_.size() - offset - kTableHeaderSize) / kTableEntrySize < count) {
      return Status::Failure("a resource directory table is cut short");
    }
    // The total runs over the whole walk, not one table. Tables may be shared: 1000 types that all
    // point at one table of 1000 names would be a million visits from a few kilobytes, and this
    // stops them early.
    entries_ += count;
    if (entries_ > kMaxEntries) {
      return Status::Failure("the resource directory holds more than " +
                             std::to_string(kMaxEntries) + " entries (or loops)");
    }
    for (size_t i = 0; i < count; ++i) {
      const size_t at = offset + kTableHeaderSize + kTableEntrySize * i;
      const uint32_t key = Le32(tree_, at);
      const uint32_t target = Le32(tree_, at + 4);
      auto read_key = ReadKey(key);
      if (!read_key) return read_key.status();
      if (level == 0) path.type = *read_key;
      if (level == 1) path.name = *read_key;
      if (level == 2) path.language = read_key->id;
      const bool is_table = (target & kHighBit) != 0;
      // Levels 0 and 1 must lead to tables and level 2 to data. This also limits the recursion to
      // three calls deep, so a table that points back at itself ends in an error.
      if (is_table != (level + 1 < kLevels)) {
        return Status::Failure(is_table ? "the resource directory has more than three levels"
                                        : "a resource lies above the language level");
      }
      if (is_table) {
        if (Status s = ReadTable(target & ~kHighBit, level + 1, path, out); !s) return s;
        continue;
      }
      // The high bit is known to be clear here, so the target is a plain offset into the tree.
      if (target > tree_.size() || tree_.size() - target < kDataEntrySize) {
        return Status::Failure("a resource data entry lies outside the resource section");
      }
      const uint32_t address = Le32(tree_, target);
      const uint32_t size = Le32(tree_, target + 4);
      // Empty data needs no place (a writer may leave it at the section's very end).
      const auto data = size == 0 ? std::optional<std::string_view>(std::string_view())
                                  : BytesAt(headers_, image_, address, size);
      if (!data) return Status::Failure("the data of a resource lies outside the file");
      path.code_page = Le32(tree_, target + 8);
      // The bytes are copied, so the result does not depend on the image staying alive.
      path.data = std::string(*data);
      out.push_back(path);
    }
    return Status::Ok();
  }

 private:
  Result<ResourceKey> ReadKey(uint32_t key) const {
    if ((key & kHighBit) == 0) return ResourceKey::Id(static_cast<uint16_t>(key & 0xFFFF));
    const uint32_t at = key & ~kHighBit;
    if (at > tree_.size() || tree_.size() - at < 2) {
      return Result<ResourceKey>::Failure("a resource name lies outside the resource section");
    }
    const size_t length = Le16(tree_, at);
    // The length counts UTF-16 units, so the room is halved before comparing. An empty name is
    // refused because ResourceKey uses empty text to mean a number.
    if ((tree_.size() - at - 2) / 2 < length || length == 0) {
      return Result<ResourceKey>::Failure("a resource name is cut short or empty");
    }
    ResourceKey name;
    for (size_t i = 0; i < length; ++i) name.text.push_back(Le16(tree_, at + 2 + 2 * i));
    return name;
  }

  const PeHeaders& headers_;
  std::string_view image_;
  std::string_view tree_;
  size_t entries_ = 0;
};

// A table's header with its counts; the entries follow.
void AppendTableHeader(std::string& out, uint16_t named, uint16_t numbered) {
  out.append(
      12, '\0');  // characteristics, time stamp (left 0: the same input, the same bytes), version
  AppendLe16(out, named);
  AppendLe16(out, numbered);
}

// Writes a key: numbers as they are, names as the offset of their text in the name area.
class NameArea {
 public:
  explicit NameArea(uint32_t start) : start_(start) {}
  // Appends the text on each call for a name, even one seen before, so call it once per table
  // entry. With the area starting at 0x100, a four-letter name gets the key 0x80000100 and takes 2
  // + 8 bytes; the next name gets 0x8000010A.
  uint32_t KeyOf(const ResourceKey& key) {
    if (!key.is_name()) return key.id;
    const auto offset = static_cast<uint32_t>(start_ + bytes_.size());
    AppendLe16(bytes_, static_cast<uint16_t>(key.text.size()));
    for (const char16_t c : key.text) AppendLe16(bytes_, static_cast<uint16_t>(c));
    return offset | kHighBit;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  uint32_t start_;
  std::string bytes_;
};

uint16_t NamedCount(const std::vector<ResourceKey>& keys) {
  return static_cast<uint16_t>(
      std::count_if(keys.begin(), keys.end(), [](const ResourceKey& k) { return k.is_name(); }));
}

}  // namespace

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Mixed pairs are settled first, so the comparisons below see two names or two numbers. Tables
  // depend on this order, since their headers state only how many names come before the numbers.
  if (a.is_name() != b.is_name()) return a.is_name();
  if (a.is_name()) return a.text < b.text;
  return a.id < b.id;
}

Result<std::vector<Resource>> ReadResources(const PeHeaders& headers, std::string_view image) {
  using R = Result<std::vector<Resource>>;
  std::vector<Resource> resources;
  const PeDirectory directory = headers.directory(kResourceDirectory);
  if (directory.address == 0 || directory.size == 0) return resources;
  const PeSection* section = headers.SectionAt(directory.address);
  if (section == nullptr) return R::Failure("the resource directory lies outside every section");
  const uint32_t within = directory.address - section->virtual_address;
  // The directory may lie in the part of the section that exists only in memory.
  if (within >= section->raw_size)
    return R::Failure("the resource directory lies outside the file");
  // The view runs to the end of the section's stored data rather than stopping at the directory's
  // declared size.
  const std::string_view tree =
      image.substr(section->raw_pointer + within, section->raw_size - within);
  TreeReader reader(headers, image, tree);
  Resource path;
  if (Status s = reader.ReadTable(0, 0, path, resources); !s) return s;
  return resources;
}

namespace {

// The resource tree's shape: the types, each type's names, each name's resources (indexes of
// the sorted resources, one per language).
struct TreeShape {
  std::vector<ResourceKey> types;
  std::vector<std::vector<ResourceKey>> names;              // per type
  std::vector<std::vector<std::vector<size_t>>> languages;  // per type and name
};

// Needs sorted input, because a key is compared only with the last one added. Types and names
// (3,1), (3,2), (14,1) with one language each give types {3, 14}, names {{1, 2}, {1}} and
// languages {{{0}, {1}}, {{2}}}.
TreeShape ShapeOf(const std::vector<Resource>& sorted) {
  TreeShape shape;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Resource& r = sorted[i];
    if (shape.types.empty() || !(shape.types.back() == r.type)) {
      shape.types.push_back(r.type);
      shape.names.emplace_back();
      shape.languages.emplace_back();
    }
    // A new type has just added an empty list, so its first name opens a group even when it equals
    // the last name of the type before.
    if (shape.names.back().empty() || !(shape.names.back().back() == r.name)) {
      shape.names.back().push_back(r.name);
      shape.languages.back().emplace_back();
    }
    shape.languages.back().back().push_back(i);
  }
  return shape;
}

size_t TableSize(size_t entries) { return kTableHeaderSize + kTableEntrySize * entries; }

// Where the tables go: all of them first (the root, the types' tables, the names' tables, each
// kind in order), then the data entries, the names' texts, and the data.
struct TreeLayout {
  std::vector<size_t> type_tables;  // per type
  std::vector<size_t> name_tables;  // per name, in the order of the types
  size_t data_entries_at = 0;
  size_t names_at = 0;
};

// For types 3 and 14 with two and one names, each in one language, the root takes 32 bytes, the
// type tables start at 32 and 64, the name tables at 88, 112 and 136, the data entries at 160 and
// the names at 208. No offset here depends on the length of a name, so the layout is complete
// before any text is written.
TreeLayout LayOutTables(const TreeShape& shape, size_t resource_count) {
  TreeLayout layout;
  size_t next_table = TableSize(shape.types.size());
  for (const auto& names : shape.names) {
    layout.type_tables.push_back(next_table);
    next_table += TableSize(names.size());
  }
  for (const auto& per_name : shape.languages) {
    for (const auto& langs : per_name) {
      layout.name_tables.push_back(next_table);
      next_table += TableSize(langs.size());
    }
  }
  layout.data_entries_at = next_table;
  layout.names_at = layout.data_entries_at + kDataEntrySize * resource_count;
  return layout;
}

// Serves the two upper levels, whose targets are always tables, hence the high bit on each one.
// `first_table` is the index in `tables` of the table belonging to the first key.
void AppendTable(std::string& out, const std::vector<ResourceKey>& keys,
                 const std::vector<size_t>& tables, size_t first_table, NameArea& name_area) {
  AppendTableHeader(out, NamedCount(keys), static_cast<uint16_t>(keys.size() - NamedCount(keys)));
  for (size_t k = 0; k < keys.size(); ++k) {
    AppendLe32(out, name_area.KeyOf(keys[k]));
    AppendLe32(out, static_cast<uint32_t>(tables[first_table + k]) | kHighBit);
  }
}

void AppendTables(std::string& out, const TreeShape& shape, const TreeLayout& layout,
                  const std::vector<Resource>& resources, NameArea& name_area) {
  AppendTable(out, shape.types, layout.type_tables, 0, name_area);
  // The name tables form one flat list across the types, so each type starts where the previous
  // one's names ended.
  size_t first_name_table = 0;
  for (const auto& names : shape.names) {
    AppendTable(out, names, layout.name_tables, first_name_table, name_area);
    first_name_table += names.size();
  }
  // This must visit types and names in the same order as LayOutTables, or the offsets already
  // written would point at the wrong tables.
  for (const auto& per_name : shape.languages) {
    for (const auto& langs : per_name) {
      AppendTableHeader(out, 0, static_cast<uint16_t>(langs.size()));
      for (const size_t index : langs) {
        AppendLe32(out, resources[index].language);
        // Data entries are written in the order of the sorted resources, so the index alone gives
        // the entry's place.
        AppendLe32(out, static_cast<uint32_t>(layout.data_entries_at + kDataEntrySize * index));
      }
    }
  }
}

// The data entries, for data placed from `data_at` on (aligned) in a section at
// `section_address`.
Status AppendDataEntries(std::string& out, const std::vector<Resource>& resources, size_t data_at,
                         uint32_t section_address) {
  // The placing here must agree with the padding in LayOutResources, which writes the data later.
  // If the names end at 208 and the data are 5 and 10 bytes long, they go to 208 and 216, and a
  // third would go to 232.
  data_at = AlignUp(data_at, kDataAlignment);
  for (const Resource& r : resources) {
    // The section address is moved to the other side of the comparison, so the limit is tested
    // before the sum is narrowed to 32 bits.
    if (data_at + r.data.size() > UINT32_MAX - section_address) {
      return Status::Failure("the resources do not fit in a section");
    }
    AppendLe32(out, static_cast<uint32_t>(section_address + data_at));
    AppendLe32(out, static_cast<uint32_t>(r.data.size()));
    AppendLe32(out, r.code_page);
    AppendLe32(out, 0);
    data_at = AlignUp(data_at + r.data.size(), kDataAlignment);
  }
  return Status::Ok();
}

}  // namespace

// Takes the list by value because it sorts its own copy. An empty list still gives a valid root
// table of 16 bytes with no entries.
Result<std::string> LayOutResources(std::vector<Resource> resources, uint32_t section_address) {
  using R = Result<std::string>;
  const auto order = [](const Resource& r) { return std::tie(r.type, r.name, r.language); };
  std::stable_sort(resources.begin(), resources.end(),
                   [&](const Resource& a, const Resource& b) { return order(a) < order(b); });
  // After sorting, equal keys are neighbours, so comparing adjacent pairs finds every duplicate.
  for (size_t i = 1; i < resources.size(); ++i) {
    if (order(resources[i - 1]) == order(resources[i])) {
      return R::Failure("two resources share type, name and language");
    }
  }
  if (resources.size() > kMaxEntries) return R::Failure("too many resources");

  const TreeShape shape = ShapeOf(resources);
  const TreeLayout layout = LayOutTables(shape, resources.size());
  std::string out;
  // The area must know its final offset before the tables are written, as the keys stored in them
  // already contain it.
  NameArea name_area(static_cast<uint32_t>(layout.names_at));
  AppendTables(out, shape, layout, resources, name_area);
  // The size of the names is known only now, after AppendTables has passed each key through the
  // area.
  SFX_RETURN_IF_ERROR(AppendDataEntries(out, resources, layout.names_at + name_area.bytes().size(),
                                        section_address));
  out += name_area.bytes();
  for (const Resource& r : resources) {
    // Padding goes before each piece, so the first one also closes the gap after the names, and
    // nothing is added after the last.
    out.resize(AlignUp(out.size(), kDataAlignment), '\0');
    out += r.data;
  }
  return out;
}

namespace {

// Subtracting 1 flips the lowest set bit and those below it, so the AND is zero only if no other
// bit was set: 0x200 & 0x1FF is 0, 0x300 & 0x2FF is 0x200.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The index of the section that the resource directory begins. The sections behind it must be
// ones that can move: only the base relocations may be there, since nothing refers to them but
// their directory (the addresses they list are elsewhere).
Result<size_t> ResourceSection(const PeHeaders& headers) {
  using R = Result<size_t>;
  // A certificate table is found by its file offset, which the rebuild does not adjust.
  if (headers.directory(kCertificateDirectory).size != 0) {
    return R::Failure("it carries a certificate table");
  }
  const PeDirectory resource_directory = headers.directory(kResourceDirectory);
  if (resource_directory.address == 0) return R::Failure("it has no resource section");
  const PeSection* found = headers.SectionAt(resource_directory.address);
  // SectionAt also accepts an address in the middle of a section. Replacing the whole section
  // would then lose what comes before the directory.
  if (found == nullptr || found->virtual_address != resource_directory.address) {
    return R::Failure("its resource directory does not begin a section");
  }
  // The parser lets an alignment of 0 through, and AlignUp divides by it, so this has to hold
  // before the rebuild.
  if (!IsPowerOfTwo(headers.section_alignment) || !IsPowerOfTwo(headers.file_alignment) ||
      headers.file_alignment > headers.section_alignment) {
    return R::Failure(
        "its section and file alignments are not powers of two, the file's at "
        "most the section's");
  }
  // With strictly rising addresses, a higher index means a higher address, and the later checks
  // and the rebuild can work by index.
  for (size_t i = 1; i < headers.sections.size(); ++i) {
    if (headers.sections[i].virtual_address <= headers.sections[i - 1].virtual_address) {
      return R::Failure("its sections are not in the order of their addresses");
    }
  }
  const size_t rsrc = static_cast<size_t>(found - headers.sections.data());
  const PeDirectory relocations = headers.directory(kBaseRelocationDirectory);
  for (size_t i = rsrc + 1; i < headers.sections.size(); ++i) {
    const PeSection& section = headers.sections[i];
    // Addresses are distinct, so at most one section can pass. Without a relocation directory the
    // address reads as 0, which no section behind another can have, so any section there is
    // refused.
    if (relocations.address != section.virtual_address) {
      return R::Failure("section '" + section.name +
                        "' follows the resources, and only the base relocations may");
    }
  }
  return rsrc;
}

// Nothing but the resources' and the relocations' directories may point at the resources or
// behind them: those are the only addresses that the rebuild corrects.
Status CheckNothingPointsBehind(const PeHeaders& headers, std::string_view image,
                                const PeSection& resources) {
  for (int d = 0; d < static_cast<int>(headers.directories.size()); ++d) {
    if (d == kResourceDirectory || d == kBaseRelocationDirectory) continue;
    const PeDirectory directory = headers.directory(d);
    // The certificate entry holds a file offset, so comparing it with an address would mean
    // nothing.
    if (d != kCertificateDirectory && directory.size != 0 &&
        directory.address >= resources.virtual_address) {
      return Status::Failure("data directory " + std::to_string(d) +
                             " refers to the resources or what follows them");
    }
  }
  // The field at offset 16 is the entry point's address. A program without one has 0 there and
  // passes.
  if (Le32(image, headers.optional_at + 16) >= resources.virtual_address) {
    return Status::Failure("its entry point lies in or behind the resources");
  }
  return Status::Ok();
}

// The sections' data in the file: those before the resources end before them, and those that
// move follow each other, so that they can be copied in the order of the file.
Status CheckFileOrder(const PeHeaders& headers, std::string_view image, size_t rsrc) {
  const PeSection& resources = headers.sections[rsrc];
  // These sections are not rewritten; they survive as part of the bytes copied from before the
  // resources.
  for (size_t i = 0; i < rsrc; ++i) {
    const PeSection& section = headers.sections[i];
    if (section.raw_size != 0 && section.raw_pointer + section.raw_size > resources.raw_pointer) {
      return Status::Failure("the data of section '" + section.name +
                             "' lies behind the resources in the file");
    }
  }
  for (size_t i = rsrc + 1; i < headers.sections.size(); ++i) {
    const PeSection& before = headers.sections[i - 1];
    const PeSection& section = headers.sections[i];
    if (section.raw_size != 0 && section.raw_pointer < before.raw_pointer + before.raw_size) {
      return Status::Failure("the data of section '" + section.name +
                             "' does not follow that of the section before it in the file");
    }
  }
  // The headers are carried over in that same leading part, so their declared size must end there
  // too.
  if (headers.size_of_headers > resources.raw_pointer) {
    return Status::Failure("its headers claim to reach into the resources");
  }
  // Copying starts at this offset and grows by multiples of the file alignment, so an aligned
  // start keeps each later section aligned.
  if (resources.raw_size == 0 || resources.raw_pointer % headers.file_alignment != 0) {
    return Status::Failure("its resource section has no data, or data not aligned in the file");
  }
  const uint64_t sections_end = headers.SectionsEnd();
  // The symbol table moves together with the bytes after the last section, so it has to lie among
  // them.
  if (headers.symbol_table != 0 &&
      (headers.symbol_table < sections_end || headers.symbol_table >= image.size())) {
    return Status::Failure(
        "its symbol table lies among the sections or beyond the end of the file");
  }
  return Status::Ok();
}

// The image with the resource section's data replaced by `laid` and the sections behind it
// moved: their headers, the two directories and the image's sizes corrected.
Result<std::string> RebuildSections(const PeHeaders& headers, std::string_view image, size_t rsrc,
                                    std::string_view laid) {
  const PeSection& resources = headers.sections[rsrc];
  // The output starts with everything before the resources. From here on its size is also the file
  // offset of the next section to be written.
  std::string out(image.substr(0, resources.raw_pointer));
  uint64_t next_address = resources.virtual_address;
  uint32_t initialized_growth = 0;
  for (size_t i = rsrc; i < headers.sections.size(); ++i) {
    const PeSection& section = headers.sections[i];
    const std::string_view data = i == rsrc ? laid
                                  : section.raw_size == 0
                                      ? std::string_view()
                                      : image.substr(section.raw_pointer, section.raw_size);
    // The stored size is rounded up while the resource section's virtual size stays exact: 1000
    // bytes with a file alignment of 512 give 1024 and 1000.
    const uint64_t raw_size = AlignUp(data.size(), headers.file_alignment);
    const uint64_t virtual_size = i == rsrc ? laid.size() : section.virtual_size;
    // Both sums are made in 64 bits and tested before the casts below cut them to 32.
    if (out.size() + raw_size > UINT32_MAX || next_address + virtual_size > UINT32_MAX) {
      return Result<std::string>::Failure("the program would grow beyond 4 GiB");
    }
    PutLe32(out, section.header_at + 8, static_cast<uint32_t>(virtual_size));
    PutLe32(out, section.header_at + 12, static_cast<uint32_t>(next_address));
    PutLe32(out, section.header_at + 16, static_cast<uint32_t>(raw_size));
    // The header is patched before the data is appended, while out.size() is still this section's
    // start.
    PutLe32(out, section.header_at + 20, raw_size == 0 ? 0 : static_cast<uint32_t>(out.size()));
    if (i == rsrc) {
      // The resource section keeps its address, so only the size half of its directory entry
      // changes.
      PutLe32(out, headers.directory_at(kResourceDirectory) + 4,
              static_cast<uint32_t>(laid.size()));
      if ((section.characteristics & kSectionInitializedData) != 0) {
        // Shrinking from 0x800 to 0x600 gives 0xFFFFFE00, and adding that later takes 0x200 off.
        initialized_growth = static_cast<uint32_t>(raw_size - section.raw_size);
      }
    } else {
      // ResourceSection has made sure that a section reached here is the one the relocation
      // directory names.
      PutLe32(out, headers.directory_at(kBaseRelocationDirectory),
              static_cast<uint32_t>(next_address));
    }
    out += data;
    out.resize(out.size() + (raw_size - data.size()), '\0');
    // Counting at least one byte gives even an empty section its own address. From 0x5000, a size
    // of 0x1234 with an alignment of 0x1000 leads to 0x7000.
    next_address =
        AlignUp(next_address + std::max<uint64_t>(virtual_size, 1), headers.section_alignment);
  }
  // Unsigned arithmetic: a shrinking section wraps and the sum comes out right.
  PutLe32(out, headers.initialized_data_at(),
          Le32(out, headers.initialized_data_at()) + initialized_growth);
  // After the loop, next_address is the aligned end of the last section, which is the size of the
  // image in memory.
  PutLe32(out, headers.size_of_image_at(), static_cast<uint32_t>(next_address));
  const uint64_t sections_end = headers.SectionsEnd();
  if (headers.symbol_table != 0) {
    // The table keeps its distance from the end of the sections: with the old end at 0x9000 and
    // the table at 0x9200, a new end of 0xA000 gives 0xA200. This must come before the trailing
    // bytes are appended, while out.size() is still that new end.
    PutLe32(out, headers.symbol_table_at(),
            static_cast<uint32_t>(headers.symbol_table - sections_end + out.size()));
  }
  if (sections_end < image.size()) out += image.substr(static_cast<size_t>(sections_end));
  return out;
}

}  // namespace

Result<std::string> ReplaceResources(std::string_view image,
                                     const std::vector<Resource>& resources) {
  SFX_ASSIGN_OR_RETURN(const PeHeaders headers, ParsePeHeaders(image));
  SFX_ASSIGN_OR_RETURN(const size_t rsrc, ResourceSection(headers));
  const PeSection& section = headers.sections[rsrc];
  // From here on the checks rely on ResourceSection's result: `section` is the resource section,
  // and everything behind it has a higher address.
  SFX_RETURN_IF_ERROR(CheckNothingPointsBehind(headers, image, section));
  SFX_RETURN_IF_ERROR(CheckFileOrder(headers, image, rsrc));
  // The data entries hold addresses, so the section is laid out for the place it keeps.
  SFX_ASSIGN_OR_RETURN(const std::string laid, LayOutResources(resources, section.virtual_address));
  SFX_ASSIGN_OR_RETURN(std::string out, RebuildSections(headers, image, rsrc, laid));
  // The old checksum is still in the copy, but PeChecksum counts that field as zero, so it need
  // not be cleared first.
  PutLe32(out, headers.checksum_at(), PeChecksum(out, headers.checksum_at()));
  return out;
}

}  // namespace sfx::pack
