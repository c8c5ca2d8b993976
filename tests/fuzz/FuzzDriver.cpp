// A bounded stand-in for libFuzzer when the build has no clang: it replays
// every file of the corpus folders given on the command line, then mutates
// them at random (fixed seed, so a failure repeats) until the time is up.
// A crash or sanitizer report ends the process, which fails the ctest run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Feeds byte buffers to LLVMFuzzerTestOneInput. main gathers the corpus from its arguments and
// replays each entry once. It then loops until the deadline: it picks a corpus entry, passes a
// copy through Mutate and runs the result. One mt19937_64, seeded once, serves both the pick and
// every mutation step. For a given corpus the sequence of inputs is therefore the same on every
// run, and only its length depends on the time allowed. Mutate takes its input by value, so corpus
// entries never change and each mutation starts from an original file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty buffer, not an error.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Bytes Mutate(Bytes input, const std::vector<Bytes>& corpus, std::mt19937_64& rng) {
  static const std::uint8_t kInteresting[] = {0,   1,   0x7F, 0x80, 0xFF, '{', '}', '\\', '\'',
                                              '[', ']', '=',  '\r', '\n', 1,   2,   3,    4};
  // One to four stacked edits per mutated input.
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    // Seven choices: values 0 to 5 select their cases and 6 falls to default.
    const auto pick = rng() % 7;
    // pos is always an existing index, or 0 for an empty input, so the index writes below stay in
    // bounds.
    const std::size_t pos = input.empty() ? 0 : rng() % input.size();
    switch (pick) {
      case 0:
        if (!input.empty()) input[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!input.empty()) input[pos] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        // Insertion is valid on an empty input too, because pos is then 0.
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), kInteresting[rng() % sizeof kInteresting]);
        break;
      case 3:
        if (!input.empty()) {
          // The length is capped by the bytes left from pos and by 16, so the erase never runs
          // past the end: with size 10 and pos 7 it removes 1 to 3 bytes.
          const std::size_t len = 1 + rng() % std::min<std::size_t>(input.size() - pos, 16);
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(pos),
                      input.begin() + static_cast<std::ptrdiff_t>(pos + len));
        }
        break;
      case 4:
        // pos is below the size, so this always shortens the input, and pos 0 empties it.
        if (!input.empty()) input.resize(pos);
        break;
      case 5:
        // Splices up to 64 bytes of a random corpus entry, which may be the entry being mutated.
        if (!corpus.empty()) {
          const Bytes& other = corpus[rng() % corpus.size()];
          if (!other.empty()) {
            const std::size_t from = rng() % other.size();
            const std::size_t len = 1 + rng() % std::min<std::size_t>(other.size() - from, 64);
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + len));
          }
        }
        break;
      default:
        if (!input.empty()) {
          // The slice is copied into chunk first, because inserting a range taken from the same
          // vector is not allowed by the standard.
          const std::size_t len = 1 + rng() % std::min<std::size_t>(input.size() - pos, 32);
          Bytes chunk(input.begin() + static_cast<std::ptrdiff_t>(pos),
                      input.begin() + static_cast<std::ptrdiff_t>(pos + len));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), chunk.begin(), chunk.end());
        }
        break;
    }
    // The size is capped at 1 MiB after every edit, so repeated duplications cannot grow the input
    // without bound.
    if (input.size() > (1u << 20)) input.resize(1u << 20);
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Matched as a prefix. A value atof cannot read becomes 0, and then only the initial replay
    // runs.
    if (arg.rfind("--seconds=", 0) == 0) {
      seconds = std::atof(arg.c_str() + 10);
      continue;
    }
    const std::filesystem::path path(arg);
    // Arguments that are neither a folder nor a regular file are skipped silently.
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      // directory_iterator order is unspecified. Sorting fixes the corpus indices, and the seeded
      // picks depend on those indices.
      std::sort(files.begin(), files.end());
      for (const auto& file : files) corpus.push_back(ReadFile(file));
    } else if (std::filesystem::is_regular_file(path)) {
      corpus.push_back(ReadFile(path));
    }
  }
  // Ensures the modulo in the loop never divides by zero, and lets mutation grow inputs from
  // nothing.
  if (corpus.empty()) corpus.emplace_back();
  for (const Bytes& input : corpus) Run(input);

  std::mt19937_64 rng(20261215);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    Run(Mutate(corpus[rng() % corpus.size()], corpus, rng));
    ++runs;
  }
  // Reached only when no input ended the process.
  std::printf("fuzz driver: %zu corpus inputs, %llu mutated runs, no findings\n", corpus.size(),
              static_cast<unsigned long long>(runs));
  return 0;
}
