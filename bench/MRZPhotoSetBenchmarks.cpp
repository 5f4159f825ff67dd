// The frame scanner on the photo set: every sequence fed frame by frame to a fresh scanner made
// with the screen's region of interest, as the scanner screen does on a phone.
//
//   OSTREL_PHOTO_SET_RANGE=a-b   only sequences a..b (inclusive)
//   OSTREL_PHOTO_SET_VERBOSE=1   one line per sequence
//   OSTREL_PHOTO_SET_DUMP=dir    frames 0, 15 and 29 of each sequence as upright PNGs
//   OSTREL_PHOTO_SET_SEED=n      another set (default 5150)
//   OSTREL_PHOTO_SET_LINES=1     the lines each frame was read as, after the zone printed
//   OSTREL_PHOTO_SET_VOTES=1     what the vote holds after a sequence that took no zone

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scanner/MRZFrameScanner.hpp"
#include "testing/MRZEvaluation.hpp"
#include "testing/MRZPhotoSet.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::testing;

// Gives the key under which a sequence's frames are timed and tallied, for example a 1920 by 1080
// buffer with `upright` set becomes "1920x1080 upright"; it also opens each sequence's parameter
// line.
std::string photoDevice(const PhotoCamera& camera) {
  return std::to_string(camera.bufferWidth) + "x" + std::to_string(camera.bufferHeight) +
         (camera.upright ? " upright" : " landscape");
}

// Runs the whole set once per benchmark iteration. Each sequence is rebuilt from its index and the
// seed, so a sequence number printed in a failure line, together with the seed, renders the same
// frames again.
void BM_PhotoSet(benchmark::State& state) {
  const std::uint64_t seed = photoSetSeed();
  // Without a range the whole set is read. A range is clamped to the set's bounds, and if first
  // ends above last the loop reads nothing, so every counter reports zero.
  int first = 0, last = kPhotoSetSize - 1;
  if (const char* range = std::getenv("OSTREL_PHOTO_SET_RANGE")) {
    // Both numbers must be read: a lone "5" fails here and skips the benchmark rather than reading
    // from 5 to the end.
    if (std::sscanf(range, "%d-%d", &first, &last) != 2) {
      state.SkipWithError("OSTREL_PHOTO_SET_RANGE must read a-b");
      return;
    }
    first = std::max(0, first);
    last = std::min(kPhotoSetSize - 1, last);
  }
  const bool verbose = std::getenv("OSTREL_PHOTO_SET_VERBOSE") != nullptr;
  const char* dump = std::getenv("OSTREL_PHOTO_SET_DUMP");
  const bool printLines = std::getenv("OSTREL_PHOTO_SET_LINES") != nullptr;
  const bool printVotes = std::getenv("OSTREL_PHOTO_SET_VOTES") != nullptr;
  for (auto _ : state) {
    std::map<std::string, SequenceTally> byBucket, byClass, byDevice, byFormat;
    std::map<std::string, int> negativesByKind, negativesAcceptedByKind;
    std::map<std::string, std::vector<double>> milliseconds;
    std::vector<double> allMilliseconds;
    std::vector<std::string> failures, wrongs, faults;
    int negatives = 0, negativesAccepted = 0;
    for (int index = first; index <= last; ++index) {
      const PhotoSequence sequence = photoSequence(index, seed);
      const PhotoSequenceRenderer renderer(sequence);
      // A fresh scanner per sequence keeps the vote from one sequence out of the next.
      MRZFrameScanner scanner(photoSetRegionOfInterest(sequence.camera.upright));
      std::optional<std::string> accepted;
      int frames = 0;
      std::string fault;
      if (printLines) std::fprintf(stderr, "sequence %d printed:\n%s\n", index, sequence.zone().c_str());
      // Reading stops at the first accepted zone, so `frames` counts the frame that completed it;
      // for example, acceptance on f = 7 gives 8.
      for (int f = 0; f < kPhotoSetFrames && !accepted; ++f) {
        const PhotoFrame frame = renderer.frame(f);
        const auto start = std::chrono::steady_clock::now();
        try {
          accepted = scanner.push(frame.buffer, frame.exifOrientation);
        } catch (const std::exception& error) {
          fault = "frame " + std::to_string(f) + " threw: " + error.what();
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // A frame slower than 10 s is only noted and reading goes on, since the break below looks
        // for "threw" alone. Its time still counts in every timing statistic.
        if (ms > 10000) fault += "frame " + std::to_string(f) + " took " + std::to_string(int(ms)) + " ms; ";
        allMilliseconds.push_back(ms);
        if (printLines) printLinesRead(scanner, f);
        milliseconds[photoDevice(sequence.camera)].push_back(ms);
        frames = f + 1;
        if (!fault.empty() && fault.find("threw") != std::string::npos) break;
      }
      if (printVotes && !accepted) printVotesHeld(scanner);
      if (dump) {
        // These frames are rendered again from the renderer, whatever number of frames the scanner
        // actually read.
        for (const int f : {0, 15, 29}) {
          char path[512];
          std::snprintf(path, sizeof path, "%s/photo%03d_f%02d.png", dump, index, f);
          const PhotoFrame frame = renderer.frame(f);
          cv::imwrite(path, frame.upright);
          // The zone's neighbourhood at twice the size, for a person to judge whether it is legible.
          if (!frame.zoneCorners.empty()) {
            // Corners are fractions of the picture with y counted from the bottom, hence the flip:
            // c.y 0.3 in a 1000-row picture lands on row 700.
            const int w = frame.upright.cols, h = frame.upright.rows;
            double x0 = w, y0 = h, x1 = 0, y1 = 0;
            for (const auto& c : frame.zoneCorners) {
              x0 = std::min(x0, c.x * w), x1 = std::max(x1, c.x * w);
              y0 = std::min(y0, (1 - c.y) * h), y1 = std::max(y1, (1 - c.y) * h);
            }
            // The padding is a quarter of the zone's height on every side. Intersecting with the
            // picture keeps the crop inside it, and an empty box writes nothing.
            const double pad = 0.25 * (y1 - y0);
            const cv::Rect box = cv::Rect(cv::Point(int(x0 - pad), int(y0 - pad)), cv::Point(int(x1 + pad), int(y1 + pad))) &
                                 cv::Rect(0, 0, w, h);
            if (box.area() > 0) {
              cv::Mat zone;
              cv::resize(frame.upright(box), zone, cv::Size(), 2, 2, cv::INTER_NEAREST);
              std::snprintf(path, sizeof path, "%s/photo%03d_f%02d_zone.png", dump, index, f);
              cv::imwrite(path, zone);
            }
          }
        }
      }
      // Only an exact text match with the printed zone counts as correct.
      const bool correct = accepted && *accepted == sequence.zone();
      char parameters[400];
      const PhotoCamera& c = sequence.camera;
      const PhotoPrint& p = sequence.print;
      // Anything beyond 400 characters is cut off by snprintf.
      std::snprintf(parameters, sizeof parameters,
                    "%s %s cap %.1f approach %.2f tilt %.1f/%.1f turn %.1f defocus %.2f lens %.2f shake %.1f "
                    "tremor %.1f glare %.2f ink %.2f noise %.3f jpeg %d exp %.2f | %s glyph %.2f bold %+.0f gain %.2f page %d behind %d",
                    photoDevice(c).c_str(), sequence.cardFormat ? "card" : "page", c.capHeight, c.approach, c.tiltX, c.tiltY,
                    c.turn, c.defocus, c.lensBlur, c.shake, c.tremor, c.glare, c.inkReflectance, c.readNoise,
                    c.jpegQuality, c.exposureStart, p.sharpCut ? "OCRBS" : "OCRB", p.glyphScale, p.embolden, p.dotGain,
                    p.page, p.behind);
      std::string result;
      // Faults are listed for positives and negatives alike, each with its seed.
      if (!fault.empty()) faults.push_back(std::to_string(index) + ": " + fault + " (seed " + std::to_string(seed) + ")");
      if (sequence.positive()) {
        // Three lines are tallied as TD1, and any other line count as TD3.
        const std::string format = sequence.lines.size() == 3 ? "TD1" : "TD3";
        // Each positive sequence counts once in each of the four tallies. A zone that was never
        // accepted is neither completed nor wrong.
        for (auto* tally : {&byBucket[photoBucketName(sequence.bucket)], &byClass[photoContentName(sequence.content)],
                            &byDevice[photoDevice(c)], &byFormat[format]}) {
          ++tally->sequences;
          if (correct) ++tally->completed, tally->frames.push_back(frames);
          if (accepted && !correct) ++tally->wrong;
        }
        result = correct ? "completed" : accepted ? "WRONG" : "not read";
        // `failures` holds positives that were not read. `wrongs` holds positives read wrongly,
        // and below also any negative that was accepted.
        if (!correct) (accepted ? wrongs : failures).push_back(std::to_string(index) + " " + photoBucketName(sequence.bucket) + " " +
                                                               photoContentName(sequence.content) + " " + parameters);
      } else {
        ++negatives;
        ++negativesByKind[photoNegativeName(sequence.negative)];
        if (accepted) {
          ++negativesAccepted;
          ++negativesAcceptedByKind[photoNegativeName(sequence.negative)];
          wrongs.push_back(std::to_string(index) + " negative " + photoNegativeName(sequence.negative) + " " + parameters);
        }
        result = accepted ? "ACCEPTED" : "refused";
      }
      if (verbose) {
        std::fprintf(stderr, "%3d %-6s %-15s %s: %s in %d\n", index, photoBucketName(sequence.bucket),
                     sequence.positive() ? photoContentName(sequence.content) : photoNegativeName(sequence.negative),
                     parameters, result.c_str(), frames);
        if (accepted && !correct) {
          std::fprintf(stderr, "    accepted:\n%s\n    printed:\n%s\n", accepted->c_str(), sequence.zone().c_str());
        }
      }
    }
    printSequenceTallies("bucket", byBucket);
    printSequenceTallies("class", byClass);
    printSequenceTallies("device", byDevice);
    printSequenceTallies("format", byFormat);
    std::printf("\nnegatives accepted: %d of %d\n", negativesAccepted, negatives);
    // Indexing with `[]` yields 0 for kinds never accepted, so every kind gets its own row.
    for (const auto& [kind, count] : negativesByKind)
      std::printf("  %-16s %d of %d\n", kind.c_str(), negativesAcceptedByKind[kind], count);
    printFrameTimesAndMisses(allMilliseconds, milliseconds, failures, wrongs);
    std::printf("reader faults (exceptions, frames over 10 s):\n");
    for (const auto& line : faults) std::printf("  %s\n", line.c_str());
    int positives = 0, completed = 0, wrong = 0;
    // The overall figures are summed over buckets, because each positive sits in exactly one
    // bucket.
    for (const auto& [name, tally] : byBucket) positives += tally.sequences, completed += tally.completed, wrong += tally.wrong;
    // An empty range or a range of only negatives gives 0 rather than a division by zero.
    state.counters["completed_percent"] = positives ? 100.0 * completed / positives : 0;
    state.counters["wrong"] = wrong;
    state.counters["negatives_accepted"] = negativesAccepted;
    // This is the median over every frame timed, including frames that threw or ran slow.
    state.counters["ms_per_frame_median"] = percentileOf(allMilliseconds, 0.5);
  }
}
// A single pass suffices, since the counters, not the wall time, are the result.
BENCHMARK(BM_PhotoSet)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
