// The frame scanner on sequences of pictures stored in a folder, as a camera recorded them or as
// another renderer made them (bench/mrz-frame-set renders such a set with ImageMagick, by code
// that shares nothing with the reader or with the library's own renderers). Each sequence is a
// folder `seqNNN` holding
//   truth.txt   the printed zone, its lines joined by "|", or NONE where no zone must be taken;
//               a second line describing the sequence (words "key=value", of which "class",
//               "difficulty" and "format" are tallied)
//   meta.txt    "WIDTH HEIGHT UPRIGHT": the upright picture's size, and 1 where the phone was
//               held upright (the buffer is then the picture turned back a quarter, as a phone's
//               sensor writes it)
//   f00.jpg ... the frames, upright, in order (at most 30 are read)
// and each is fed frame by frame to a fresh scanner made with the scanner screen's region of
// interest.
//
//   OSTREL_FRAME_SET=dir           the folder of sequences (required)
//   OSTREL_FRAME_SET_RANGE=a-b     only sequences a..b (inclusive)
//   OSTREL_FRAME_SET_VERBOSE=1     one line per sequence
//   OSTREL_FRAME_SET_LINES=1       the lines each frame was read as
//   OSTREL_FRAME_SET_VOTES=1       what the vote holds after a sequence that took no zone

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/PixelBufferConversion.hpp"
#include "scanner/MRZFrameScanner.hpp"
#include "testing/MRZEvaluation.hpp"
#include "testing/MRZPhotoSet.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::testing;

constexpr int kFramesRead = 30;

// The value of `key` among a description's "key=value" words; "other" where it has none.
std::string describedAs(const std::string& description, const std::string& key) {
  std::istringstream words(description);
  for (std::string word; words >> word;) {
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  }
  return "other";
}

void BM_FrameFolder(benchmark::State& state) {
  const char* folder = std::getenv("OSTREL_FRAME_SET");
  if (!folder) {
    state.SkipWithError("set OSTREL_FRAME_SET to a folder of sequences (see bench/mrz-frame-set)");
    return;
  }
  int first = 0, last = 999;
  if (const char* range = std::getenv("OSTREL_FRAME_SET_RANGE")) {
    if (std::sscanf(range, "%d-%d", &first, &last) != 2) {
      state.SkipWithError("OSTREL_FRAME_SET_RANGE must read a-b");
      return;
    }
  }
  const bool verbose = std::getenv("OSTREL_FRAME_SET_VERBOSE") != nullptr;
  const bool printLines = std::getenv("OSTREL_FRAME_SET_LINES") != nullptr;
  const bool printVotes = std::getenv("OSTREL_FRAME_SET_VOTES") != nullptr;
  for (auto _ : state) {
    std::map<std::string, SequenceTally> byDifficulty, byClass, byDevice, byFormat;
    std::vector<double> allMilliseconds;
    std::map<std::string, std::vector<double>> milliseconds;
    std::vector<std::string> failures, wrongs;
    int negatives = 0, negativesAccepted = 0;
    for (int index = std::max(0, first); index <= last; ++index) {
      char name[32];
      std::snprintf(name, sizeof name, "seq%03d", index);
      const std::filesystem::path sequence = std::filesystem::path(folder) / name;
      std::ifstream truthFile(sequence / "truth.txt"), metaFile(sequence / "meta.txt");
      if (!truthFile || !metaFile) continue;
      std::string truth, description;
      std::getline(truthFile, truth);
      std::getline(truthFile, description);
      int width = 0, height = 0, upright = 0;
      if (!(metaFile >> width >> height >> upright)) {
        failures.push_back(std::string(name) + ": meta.txt does not read WIDTH HEIGHT UPRIGHT");
        continue;
      }
      const bool positive = truth != "NONE";
      std::replace(truth.begin(), truth.end(), '|', '\n');
      const std::string device = std::to_string(width) + "x" + std::to_string(height) + (upright ? " upright" : " landscape");

      MRZFrameScanner scanner(photoSetRegionOfInterest(upright != 0));
      std::optional<std::string> accepted;
      int frames = 0;
      for (int f = 0; f < kFramesRead && !accepted; ++f) {
        char frameName[16];
        std::snprintf(frameName, sizeof frameName, "f%02d.jpg", f);
        const cv::Mat picture = cv::imread((sequence / frameName).string(), cv::IMREAD_COLOR);
        if (picture.empty()) break;
        cv::Mat sensor = picture;
        if (upright) cv::rotate(picture, sensor, cv::ROTATE_90_COUNTERCLOCKWISE);
        const platform::PixelBufferPtr buffer =
            platform::makePixelBuffer(sensor, platform::PixelFormat::yCbCr420BiPlanarFullRange, 64);
        const auto start = std::chrono::steady_clock::now();
        accepted = scanner.push(buffer, upright ? 6 : 1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        allMilliseconds.push_back(ms);
        milliseconds[device].push_back(ms);
        if (printLines) printLinesRead(scanner, f);
        frames = f + 1;
      }
      if (printVotes && !accepted) printVotesHeld(scanner);

      const bool correct = positive && accepted && *accepted == truth;
      std::string result;
      if (positive) {
        for (auto* tally : {&byDifficulty[describedAs(description, "difficulty")],
                            &byClass[describedAs(description, "class")], &byDevice[device],
                            &byFormat[describedAs(description, "format")]}) {
          ++tally->sequences;
          if (correct) ++tally->completed, tally->frames.push_back(frames);
          if (accepted && !correct) ++tally->wrong;
        }
        result = correct ? "completed" : accepted ? "WRONG" : "not read";
        if (!correct) (accepted ? wrongs : failures).push_back(std::string(name) + " " + description);
      } else {
        ++negatives;
        if (accepted) ++negativesAccepted, wrongs.push_back(std::string(name) + " negative " + description);
        result = accepted ? "ACCEPTED" : "refused";
      }
      if (verbose) {
        std::fprintf(stderr, "%s %s: %s in %d\n", name, description.c_str(), result.c_str(), frames);
        if (accepted && !correct) std::fprintf(stderr, "    accepted:\n%s\n", accepted->c_str());
      }
    }
    printSequenceTallies("difficulty", byDifficulty);
    printSequenceTallies("class", byClass);
    printSequenceTallies("device", byDevice);
    printSequenceTallies("format", byFormat);
    std::printf("\nnegatives accepted: %d of %d\n", negativesAccepted, negatives);
    printFrameTimesAndMisses(allMilliseconds, milliseconds, failures, wrongs);
    int positives = 0, completed = 0, wrong = 0;
    for (const auto& [name, tally] : byDifficulty) positives += tally.sequences, completed += tally.completed, wrong += tally.wrong;
    state.counters["completed_percent"] = positives ? 100.0 * completed / positives : 0;
    state.counters["wrong"] = wrong;
    state.counters["negatives_accepted"] = negativesAccepted;
    state.counters["ms_per_frame_median"] = percentileOf(allMilliseconds, 0.5);
  }
}
BENCHMARK(BM_FrameFolder)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
