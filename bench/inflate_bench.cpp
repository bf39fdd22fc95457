// The stub's deflate decoder (zip/inflater.h) against zlib's inflate, side by side on the same
// streams: a large text-like input, a large binary-like input, and many small entries (a stream
// each, as a payload of small files has them). Output goes to a 256 KiB buffer, as the
// extraction's. Each figure is the best of several alternating rounds; the output is checked.
//
//   inflate_bench [rounds] [file...]   files given are measured as well, each as one stream
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zip/inflater.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Workload {
  std::string name;
  std::vector<std::string> plain;
  std::vector<std::string> streams;
  size_t plain_bytes = 0;
};

uint32_t Next(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Words drawn with falling frequencies, in lines: compresses about as source code and logs do.
std::string TextLike(size_t size, uint32_t seed) {
  uint32_t state = seed;
  std::string text;
  while (text.size() < size) {
    const uint32_t rank = Next(&state) % 4000;
    const uint32_t word = rank * rank / 4000 + Next(&state) % 3;
    text += "w" + std::to_string(word);
    text += Next(&state) % 11 == 0 ? ";\n    " : " ";
  }
  text.resize(size);
  return text;
}

// Records of small numbers, repeated fields and noise, as in executables and data files.
std::string BinaryLike(size_t size, uint32_t seed) {
  uint32_t state = seed;
  std::string data;
  std::vector<std::string> fields;
  while (data.size() < size) {
    const uint32_t kind = Next(&state) % 4;
    if (kind == 0 || fields.empty()) {
      std::string field;
      const uint32_t length = 4 + Next(&state) % 28;
      for (uint32_t i = 0; i < length; ++i) {
        field += static_cast<char>(Next(&state) % 3 == 0 ? Next(&state) : Next(&state) % 16);
      }
      fields.push_back(field);
      if (fields.size() > 512) fields.erase(fields.begin());
      data += field;
    } else if (kind == 1) {
      for (int i = 0; i < 8; ++i) data += static_cast<char>(Next(&state));
    } else {
      data += fields[Next(&state) % fields.size()];
    }
  }
  data.resize(size);
  return data;
}

Workload Make(std::string name, std::vector<std::string> plain) {
  Workload workload{std::move(name), std::move(plain), {}, 0};
  for (const std::string& data : workload.plain) {
    workload.streams.push_back(Deflate(data));
    workload.plain_bytes += data.size();
  }
  return workload;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "inflate_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs `inflate` on each stream into `buffer`, checking the output against the plain data by
// its size and a sum; returns the seconds taken.
template <typename InflateOne>
double Time(const Workload& workload, std::vector<unsigned char>& buffer, InflateOne inflate_one) {
  uint64_t sum = 0;
  size_t bytes = 0;
  const auto start = Clock::now();
  for (const std::string& stream : workload.streams) {
    bytes += inflate_one(stream, buffer, &sum);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  uint64_t expected = 0;
  for (const std::string& data : workload.plain) {
    for (size_t i = 0; i < data.size(); i += 4096) expected += static_cast<unsigned char>(data[i]);
  }
  if (bytes != workload.plain_bytes || sum != expected) Die(workload.name + ": wrong output");
  return seconds;
}

// Adds the byte at every multiple of 4096 of the stream's output (`offset` bytes before
// `chunk`).
void AddSamples(const unsigned char* chunk, size_t size, size_t offset, uint64_t* sum) {
  for (size_t i = (4096 - offset % 4096) % 4096; i < size; i += 4096) *sum += chunk[i];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int first_file = 1;
  if (argc > 1 && std::atoi(argv[1]) > 0) {
    rounds = std::atoi(argv[1]);
    first_file = 2;
  }
  std::vector<Workload> workloads;
  workloads.push_back(Make("text, 32 MiB", {TextLike(32 << 20, 1)}));
  workloads.push_back(Make("binary, 32 MiB", {BinaryLike(32 << 20, 2)}));
  std::vector<std::string> small;
  for (uint32_t i = 0; i < 20000; ++i) {
    const size_t size = 1024 + i * 7919 % 6144;
    small.push_back(i % 2 == 0 ? TextLike(size, i + 3) : BinaryLike(size, i + 3));
  }
  workloads.push_back(Make("20,000 small entries, 1-7 KiB", std::move(small)));
  for (int i = first_file; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) Die(std::string("cannot read ") + argv[i]);
    workloads.push_back(Make(argv[i], {std::string(std::istreambuf_iterator<char>(file), {})}));
  }

  std::vector<unsigned char> buffer(256 * 1024);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) Die("inflateInit2 failed");
  const auto inflater = std::make_unique<sfx::zip::Inflater>();

  auto with_zlib = [&z](const std::string& stream, std::vector<unsigned char>& out,
                        uint64_t* sum) -> size_t {
    inflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    size_t total = 0;
    for (;;) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      const size_t made = out.size() - z.avail_out;
      AddSamples(out.data(), made, total, sum);
      total += made;
      if (result == Z_STREAM_END) return total;
      if (result != Z_OK) Die("zlib failed");
    }
  };
  auto with_inflater = [&inflater](const std::string& stream, std::vector<unsigned char>& out,
                                   uint64_t* sum) -> size_t {
    inflater->Reset();
    const auto* in = reinterpret_cast<const unsigned char*>(stream.data());
    size_t in_left = stream.size();
    size_t total = 0;
    for (;;) {
      size_t consumed = 0;
      size_t made = 0;
      const auto result = inflater->Inflate(in, in_left, &consumed, out.data(), out.size(), &made);
      in += consumed;
      in_left -= consumed;
      AddSamples(out.data(), made, total, sum);
      total += made;
      if (result == sfx::zip::Inflater::Result::kEnd) return total;
      if (result != sfx::zip::Inflater::Result::kMore) Die("Inflater failed");
    }
  };

  std::printf("%-32s %12s %12s %8s\n", "input", "zlib MB/s", "Inflater", "ratio");
  for (const Workload& workload : workloads) {
    double zlib_best = 1e9;
    double ours_best = 1e9;
    for (int round = 0; round < rounds; ++round) {
      zlib_best = std::min(zlib_best, Time(workload, buffer, with_zlib));
      ours_best = std::min(ours_best, Time(workload, buffer, with_inflater));
    }
    const double megabytes = static_cast<double>(workload.plain_bytes) / 1e6;
    std::printf("%-32s %12.1f %12.1f %8.2f\n", workload.name.c_str(), megabytes / zlib_best,
                megabytes / ours_best, zlib_best / ours_best);
  }
  inflateEnd(&z);
  return 0;
}
