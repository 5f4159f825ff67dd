// The zone reader on print it was not made from, line by line, and the cost of one camera
// frame through the text request:
//  - line accuracy: lines printed by testing/MRZLinePrint (Cairo, both OCR-B cuts, glyphs
//    0.85-1.02 of the pitch, thinner and bolder strokes, capital heights 12-40 px, tilted up to
//    10 degrees out of the plane, turned up to 5, blurred, noised, JPEG), read by the reader;
//    the share of lines read exactly and of characters misread, by size, tilt, weight and cut,
//    and the confusion of the look-alike characters (printed to standard error once); and sharp
//    lines on cards whose fine curves run into their glyphs, read as a camera frame is;
//  - one 1920x1080 frame through the image request handler and the text request, upright
//    (EXIF 1, a landscape buffer) and turned (EXIF 6, the portrait picture of a back camera):
//    median and 95th percentile over 40 different frames (targets: under 15 ms and 33 ms).
// Run with OpenCV's own threads off, so the numbers are for one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/PixelBufferConversion.hpp"
#include "platform/vision/ImageRequestHandler.hpp"
#include "platform/vision/MRZLineRecognizer.hpp"
#include "platform/vision/RecognizeTextRequest.hpp"
#include "testing/MRZLinePrint.hpp"
#include "testing/MRZPictureRenderer.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::testing;

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

struct Tally {
  int lines = 0, exact = 0;
  std::size_t characters = 0, errors = 0;
  void add(bool same, std::size_t length, std::size_t wrong) {
    ++lines, exact += same, characters += length, errors += std::min(wrong, length);
  }
};

void printTallies(const char* title, const std::map<std::string, Tally>& tallies) {
  std::fprintf(stderr, "%s\n", title);
  for (const auto& [name, t] : tallies) {
    std::fprintf(stderr, "  %-14s lines %4d  exact %5.1f %%  characters misread %5.2f %%\n", name.c_str(),
                 t.lines, 100.0 * t.exact / std::max(1, t.lines),
                 100.0 * double(t.errors) / double(std::max<std::size_t>(1, t.characters)));
  }
}

void BM_ReadPrintedLines(benchmark::State& state) {
  cv::setNumThreads(0);
  platform::MRZLineRecognizer reader;
  std::map<std::string, Tally> bySize, byTilt, byWeight, byCut;
  Tally all;
  std::map<char, std::map<char, int>> confusion;
  for (auto _ : state) {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> unit(0, 1);
    int picture = 0;
    for (double cap : {12.0, 16.0, 22.0, 30.0, 40.0}) {
      for (double tilt : {0.0, 5.0, 10.0}) {
        for (double weight : {-0.025, 0.0, 0.04}) {
          for (bool sharp : {false, true}) {
            for (int repeat = 0; repeat < 2; ++repeat, ++picture) {
              MRZLinePrintStyle style;
              style.sharpCut = sharp;
              style.capHeight = cap;
              style.glyphScale = 0.85 + 0.17 * unit(random);
              style.weight = weight;
              style.tiltDegrees = tilt * (random() % 2 ? 1 : -1);
              style.pitchDegrees = 3 * (2 * unit(random) - 1);
              style.turnDegrees = 5 * (2 * unit(random) - 1);
              style.subPixelX = unit(random), style.subPixelY = unit(random);
              style.blurSigma = 0.3 + 0.9 * unit(random);
              style.noiseSigma = 2 + 5 * unit(random);
              style.jpegQuality = 50 + static_cast<int>(40 * unit(random));
              style.seed = static_cast<std::uint32_t>(1000 + picture);
              const int length = repeat == 0 ? 44 : 30;
              const auto lines = randomZoneLines(repeat == 0 ? 2 : 3, length, picture % 2 == 0,
                                                 static_cast<std::uint32_t>(5000 + picture));
              const cv::Mat grey = printMRZLines(lines, style);
              const auto read = reader.recognize(grey, {});
              for (const auto& truth : lines) {
                std::size_t best = truth.size();
                const std::string* closest = nullptr;
                for (const auto& line : read) {
                  const std::size_t d = editDistance(truth, line.string);
                  if (d < best) best = d, closest = &line.string;
                }
                const bool same = best == 0;
                // OSTREL_MRZ_LINES_VERBOSE prints every line not read exactly.
                if (!same && std::getenv("OSTREL_MRZ_LINES_VERBOSE"))
                  std::fprintf(stderr, "cap %2d tilt %5.1f %s\n  printed %s\n  read    %s\n", int(cap),
                               style.tiltDegrees, sharp ? "sharp" : "regular", truth.c_str(),
                               closest ? closest->c_str() : "(nothing)");
                all.add(same, truth.size(), best);
                const auto capName = "cap " + std::to_string(int(cap)) + " px";
                bySize[capName.size() < 10 ? " " + capName : capName].add(same, truth.size(), best);
                byTilt["tilt " + std::to_string(int(tilt)) + " deg"].add(same, truth.size(), best);
                byWeight[weight < 0 ? "thinner" : weight > 0 ? "bolder" : "as the font"].add(same, truth.size(), best);
                byCut[sharp ? "Sharp" : "regular"].add(same, truth.size(), best);
                if (closest && closest->size() == truth.size()) {
                  for (std::size_t i = 0; i < truth.size(); ++i) ++confusion[truth[i]][(*closest)[i]];
                }
              }
            }
          }
        }
      }
    }
  }
  state.counters["lines"] = all.lines;
  state.counters["exact_pct"] = 100.0 * all.exact / std::max(1, all.lines);
  state.counters["char_err_pct"] = 100.0 * double(all.errors) / double(std::max<std::size_t>(1, all.characters));
  printTallies("line reading by capital height", bySize);
  printTallies("by tilt", byTilt);
  printTallies("by stroke weight", byWeight);
  printTallies("by cut", byCut);
  std::fprintf(stderr, "look-alikes, printed -> read (lines cut into the right number of cells)\n");
  for (char c : std::string("O0DQIL1B8S5Z2G6X")) {
    const auto& row = confusion[c];
    int total = 0;
    for (const auto& [r, n] : row) total += n;
    std::fprintf(stderr, "  %c (%4d):", c, total);
    for (const auto& [r, n] : row) {
      if (r != c) std::fprintf(stderr, " %c %d", r, n);
    }
    std::fprintf(stderr, "  correct %.2f %%\n", 100.0 * (row.count(c) ? row.at(c) : 0) / std::max(1, total));
  }
}
BENCHMARK(BM_ReadPrintedLines)->Iterations(1)->Unit(benchmark::kSecond);

// Sharp print on cards whose fine curves (each seed of the printer draws its own) run into the
// glyphs here and there: one line a picture, read at the fast level as a camera frame is, over
// twelve seeds, four lines (a card's first and third, a passport's two), both cuts and three
// glyph sizes. A line is read when the reader gives it exactly.
void BM_ReadLinesOnPatternedCards(benchmark::State& state) {
  cv::setNumThreads(0);
  platform::MRZLineRecognizer reader;
  int lines = 0, read = 0;
  for (auto _ : state) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      for (const std::string line : {"I<VNMCL89501033<<<<<<<<<<<<<<<", "P<VNMTEGUH<<MAI<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
                                     "L898902C36UTO7408122F1204159ZE184226B<<<<<10", "SMITH<<MAREK<JAN<<<<<<<<<<<<<<"}) {
        for (const bool sharp : {false, true}) {
          for (const double glyphScale : {0.85, 0.92, 1.0}) {
            const MRZLinePrintStyle style{.sharpCut = sharp, .capHeight = 24, .glyphScale = glyphScale, .seed = seed};
            const cv::Mat picture = printMRZLinesInRegion({line}, style);
            bool exact = false;
            for (const auto& found : reader.recognize(picture, {.fast = true})) exact |= found.string == line;
            ++lines, read += exact;
            // OSTREL_MRZ_LINES_VERBOSE prints every line not read exactly.
            if (!exact && std::getenv("OSTREL_MRZ_LINES_VERBOSE")) {
              std::fprintf(stderr, "seed %u %s %.2f: %s not read\n", seed, sharp ? "sharp" : "regular", glyphScale,
                           line.c_str());
            }
          }
        }
      }
    }
  }
  state.counters["lines"] = lines;
  state.counters["exact_pct"] = 100.0 * read / std::max(1, lines);
}
BENCHMARK(BM_ReadLinesOnPatternedCards)->Iterations(1)->Unit(benchmark::kSecond);

// A landscape 1920x1080 '420f' buffer holding the zone region in its middle, and the region
// of interest around it.
platform::PixelBufferPtr landscapeBuffer(const cv::Mat& region, platform::Rect& roi) {
  cv::Mat upright(1080, 1920, CV_8UC1, cv::Scalar(120));
  const cv::Rect place((1920 - region.cols) / 2, (1080 - region.rows) / 2, region.cols, region.rows);
  region.copyTo(upright(place));
  roi = platform::Rect(double(place.x) / 1920, 1.0 - double(place.y + place.height) / 1080,
                       double(place.width) / 1920, double(place.height) / 1080);
  cv::Mat bgr;
  cv::cvtColor(upright, bgr, cv::COLOR_GRAY2BGR);
  return platform::makePixelBuffer(bgr, platform::PixelFormat::yCbCr420BiPlanarFullRange, 64);
}

void BM_FrameThroughTextRequest(benchmark::State& state) {
  cv::setNumThreads(0);
  platform::TextRecognizerBackend::install(std::make_shared<platform::MRZLineRecognizer>());
  const int orientation = static_cast<int>(state.range(0));
  const std::vector<std::string> zone = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                         "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  struct Frame {
    platform::PixelBufferPtr buffer;
    platform::Rect roi;
  };
  std::vector<Frame> frames;
  for (int i = 0; i < 40; ++i) {
    MRZPictureStyle style;
    style.characterHeight = 24 + i % 12;
    style.rotationDegrees = (i % 7) - 3;
    style.blurSigma = 0.8;
    style.noiseSigma = 4;
    style.unevenLight = 0.5;
    style.jpegQuality = 60;
    style.seed = static_cast<std::uint32_t>(100 + i);
    Frame frame;
    if (orientation == 6) {
      frame.buffer = cameraBufferFromUpright(renderMRZPicture(zone, style));
      const cv::Rect r = mrzRegionInPicture();
      frame.roi = platform::Rect(double(r.x) / kMRZPictureWidth, 1.0 - double(r.y + r.height) / kMRZPictureHeight,
                                 double(r.width) / kMRZPictureWidth, double(r.height) / kMRZPictureHeight);
    } else {
      frame.buffer = landscapeBuffer(renderMRZRegion(zone, style), frame.roi);
    }
    frames.push_back(std::move(frame));
  }
  const auto request = std::make_shared<platform::RecognizeTextRequest>();
  request->recognitionLevel = platform::RecognizeTextRequest::RecognitionLevel::fast;
  request->usesLanguageCorrection = false;
  std::vector<double> times;
  std::size_t index = 0;
  for (auto _ : state) {
    const Frame& frame = frames[index++ % frames.size()];
    request->regionOfInterest = frame.roi;
    const auto start = std::chrono::steady_clock::now();
    platform::ImageRequestHandler(frame.buffer, orientation).perform({request});
    benchmark::DoNotOptimize(request->results());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  }
  state.SetLabel(orientation == 6 ? "EXIF 6, portrait picture" : "EXIF 1, landscape picture");
}
BENCHMARK(BM_FrameThroughTextRequest)->Arg(1)->Arg(6)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
