/*
 * Builds the zone reader's evaluation set and runs it. Each index seeds its own generators, so a
 * given index yields the same zone and camera style on every run; `evaluationSequence` pairs the
 * two. `scanLikeTheScanner` feeds the rendered frames straight to an `MRZFrameScanner`, while
 * `scanThroughTheScanner` drives the `OSLScanMRZVC` screen under the deterministic runtime with an
 * image-file camera. Both judge a completion through `fillCompletion`. The print functions write
 * per-frame diagnostics to stderr and benchmark tables to stdout.
 */
#include "testing/MRZEvaluation.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/camera/CaptureDevice.hpp"
#include "platform/foundation/Make.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/vision/ImageRequestHandler.hpp"
#include "platform/vision/RecognizeTextRequest.hpp"
#include "scan/MRZLineFinder.hpp"
#include "scan/MRZResult.hpp"
#include "scan/StringTracker.hpp"
#include "scanner/MRZFrameScanner.hpp"
#include "scanner/OSLScanMRZVC.hpp"
#include "testing/DeterministicRuntime.hpp"
#include "testing/ImageFileCamera.hpp"
#include "testing/MRZTestData.hpp"

namespace ostrel::testing {

namespace {

// Some names hold fillers inside them and some are one or two letters long, so the generated name
// fields cover those cases.
const std::vector<std::string> kSurnames = {"ERIKSSON", "NGUYEN", "TRAN", "SMITH", "GARCIA",
                                            "MULLER", "OCONNOR", "LEE", "PHAM", "ROSSI",
                                            "DUBOIS", "KOWALSKI", "VAN<DER<BERG", "LE"};
const std::vector<std::string> kGivenNames = {"ANNA", "MARIA", "VAN<AN", "THI<MAI", "JOHN",
                                              "PETER", "LINH", "HUNG", "SOPHIE", "LUCA", "Q"};
// Each entry is three characters, fillers included; one pick serves as both the issuing state and
// the nationality.
const std::vector<std::string> kNationalities = {"UTO", "VNM", "D<<", "FRA", "GBR",
                                                 "USA", "ITA", "POL"};

// Keeps only the last two digits, zero-padded: 1987 gives "87" and 5 gives "05".
std::string twoDigits(int value) {
  value %= 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& items) {
  // Indexes with the raw generator output taken modulo the size, so `items` must not be empty.
  return items[random() % items.size()];
}

int uniformInt(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

double uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

}  // namespace

MRZEvaluationZone evaluationZone(int index) {
  // Seeded by the index alone, so zone `index` is the same on every run and independent of the
  // style's generator.
  std::mt19937 random(1000u + static_cast<unsigned>(index));
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
  MRZEvaluationZone zone;
  // Nine characters in all, the first one or two letters and the rest digits; with two leading
  // letters this gives something like "AB1234567".
  const int leadingLetters = uniformInt(random, 1, 2);
  for (int i = 0; i < 9; ++i) {
    zone.documentNumber += i < leadingLetters ? letters[random() % 26] : digits[random() % 10];
  }
  // Days stop at 28 so every month gives a real date; the year keeps only its last two digits, so
  // 1987 becomes "87".
  zone.birth = twoDigits(uniformInt(random, 1940, 2005)) + twoDigits(uniformInt(random, 1, 12)) +
               twoDigits(uniformInt(random, 1, 28));
  zone.expiry = twoDigits(uniformInt(random, 2027, 2036)) + twoDigits(uniformInt(random, 1, 12)) +
                twoDigits(uniformInt(random, 1, 28));
  MRZFields fields;
  // Even indices are ID cards rendered as TD1 and odd ones passports rendered as TD3, matching the
  // line lengths `evaluationStyle` assumes.
  fields.documentCode = index % 2 == 0 ? "I<" : "P<";
  fields.issuingState = fields.nationality = pick(random, kNationalities);
  fields.documentNumber = zone.documentNumber;
  fields.birth = zone.birth;
  fields.sex = "MF<"[random() % 3];
  fields.expiry = zone.expiry;
  fields.names = pick(random, kSurnames) + "<<" + pick(random, kGivenNames);
  zone.lines = index % 2 == 0 ? td1Zone(fields) : td3Zone(fields);
  return zone;
}

MRZPictureStyle evaluationStyle(int index) {
  std::mt19937 random(5000u + static_cast<unsigned>(index));
  MRZPictureStyle style;
  // 30 characters per line for TD1 and 44 for TD3, the same parity rule as `evaluationZone`.
  const int characters = index % 2 == 0 ? 30 : 44;
  // The largest character height at which a line, with each character 0.7059 of its height wide,
  // spans at most 92% of the region's width. For a 1000-pixel-wide region and TD3 this is 920 /
  // 31.06, about 29.6, so 29.
  const int fits = static_cast<int>(0.92 * mrzRegionInPicture().width / (characters * 0.7059));
  // The drawn height of 18 to 40 is capped so the zone still fits.
  style.characterHeight = std::min(uniformInt(random, 18, 40), fits);
  style.rotationDegrees = uniform(random, -5, 5);
  style.blurSigma = uniform(random, 0, 1.5);
  style.noiseSigma = uniform(random, 2, 8);
  style.unevenLight = uniform(random, 0, 1);
  style.jpegQuality = 60;
  style.offsetX = uniform(random, -30, 30);
  style.offsetY = uniform(random, -40, 10);
  // Other card text appears in two of every three sequences, every index not divisible by 3.
  style.otherCardText = index % 3 != 0;
  // The renderer's seed is offset from both the zone's and the style's, so each index gets its own
  // stream.
  style.seed = 9000u + static_cast<unsigned>(index);
  return style;
}

MRZFrameSequence evaluationSequence(int index) {
  return MRZFrameSequence(evaluationZone(index).lines, evaluationStyle(index));
}

platform::Rect portraitRegionOfInterest() {
  // Traced: the height is 0.9 × 0.6484375 / 1.778, about 0.328. The origin is then (0.05, about
  // 0.448), so the region spans 0.448 to 0.776 up from the bottom.
  const double width = 0.9, height = 0.6484375 * width / (16.0 / 9.0);
  return {(1 - width) / 2, (1 - height) / 1.5, width, height};
}

MRZScanRun scanLikeTheScanner(const MRZFrameSequence& sequence, int maxFrames) {
  MRZFrameScanner scanner(portraitRegionOfInterest());
  MRZScanRun run;
  for (int frame = 0; frame < maxFrames; ++frame) {
    // Set before the push, so a completing frame is counted.
    run.framesRead = frame + 1;
    const auto buffer = cameraBufferFromUpright(uprightPictureWithRegion(sequence.regionFrame(frame)));
    // A completion that does not parse is passed over and the loop goes on, since the scanner's
    // vote has already started over.
    if (const auto text = scanner.push(buffer, 6); text && fillCompletion(run, *text)) return run;
  }
  return run;
}

bool fillCompletion(MRZScanRun& run, const std::string& text) {
  std::vector<std::string> lines;
  // Splits on "\n". The last piece runs to the end because `substr` clamps the `npos` length, so
  // "A\nB" gives {"A", "B"} and an empty text gives one empty line.
  for (std::size_t start = 0;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const auto formatter = makeMRZDateFormatter();
  const auto parsed = parseMRZ(lines, true, *formatter);
  // Any missing or empty field leaves `run` untouched and answers false.
  if (!parsed || !parsed->documentNumber || parsed->documentNumber->empty() || !parsed->birthdate ||
      !parsed->expiryDate) {
    return false;
  }
  run.zoneText = text;
  // The raw strings are kept so `matches` compares them with the generated nine-character number,
  // fillers included.
  run.documentNumber = parsed->documentNumberRawString;
  run.birth = parsed->birthdateRawString;
  run.expiry = parsed->expiryDateRawString;
  return true;
}

MRZScanRun scanThroughTheScanner(const MRZFrameSequence& sequence, int maxFrames) {
  auto runtime = std::dynamic_pointer_cast<DeterministicRuntime>(platform::Runtime::currentShared());
  if (!runtime) throw std::logic_error("scanThroughTheScanner needs the deterministic runtime");
  // A back camera that gives the scanner its 16/9 preset; the frames themselves are handed to
  // the scanner here, one at a time, as its video queue would.
  const auto previousCamera = platform::CameraBackend::current();
  // Replaces the installed camera backend; the previous one is put back before returning. The
  // single scripted frame is uniform grey, 108 wide and 192 high.
  auto camera = ImageFileCamera::install();
  camera->addDevice(ScriptedCameraDevice::make(
      platform::CaptureDevicePosition::back,
      {ScriptedFrame::picture(cv::Mat(192, 108, CV_8UC4, cv::Scalar(128, 128, 128, 255)))}));
  auto scanner = platform::make<OSLScanMRZVC>();
  std::optional<std::string> completed;
  // Captured by reference, so the frame loop's condition sees a completion as soon as the queues
  // deliver it.
  scanner->completionHandler = [&completed](std::string text) { completed = std::move(text); };
  scanner->loadViewIfNeeded();
  // Lets the setup work queued by loading the view finish before any frame arrives.
  runtime->runUntilIdle();

  MRZScanRun run;
  platform::CaptureConnection connection;
  for (int frame = 0; frame < maxFrames && !completed; ++frame) {
    run.framesRead = frame + 1;
    auto sample = std::make_shared<platform::SampleBuffer>();
    sample->imageBuffer = cameraBufferFromUpright(uprightPictureWithRegion(sequence.regionFrame(frame)));
    scanner->captureOutput(*scanner->videoDataOutput, sample, connection);
    // Drains the queues after each frame, so its completion is seen before the next frame is
    // handed over.
    runtime->runUntilIdle();
  }
  // An unparsable completion keeps its text with no number, so `matches` fails and the run counts
  // as a wrong zone.
  if (completed && !fillCompletion(run, *completed)) run.zoneText = *completed;
  // The session is stopped and its queued work drained before the previous camera is restored.
  scanner->stopSession();
  runtime->runUntilIdle();
  platform::CameraBackend::install(previousCamera);
  return run;
}

void printLinesRead(const MRZFrameScanner& scanner, int frame) {
  if (frame >= 0) std::fprintf(stderr, "  frame %d:\n", frame);
  else std::fprintf(stderr, "  frame:\n");
  // Prints only the top candidate of each text observation from the request's last results; any
  // other kind of observation is skipped.
  for (const auto& result : scanner.request()->results()) {
    const auto text = std::dynamic_pointer_cast<platform::RecognizedTextObservation>(result);
    if (!text) continue;
    const auto candidates = text->topCandidates(1);
    if (!candidates.empty()) std::fprintf(stderr, "    %s\n", candidates.front().string.c_str());
  }
}

void printVotesHeld(const MRZFrameScanner& scanner) {
  // The text as it is shown, and a line with a mark under each guess.
  auto shown = [](const std::string& text) {
    std::pair<std::string, std::string> lines;
    for (const char c : text) {
      // A set high bit marks a guessed place, and the low seven bits are its character.
      const bool guessed = static_cast<unsigned char>(c) >= 0x80;
      char plain = guessed ? static_cast<char>(c & 0x7f) : c;
      if (plain == StringTracker::kNotRead) plain = '_';
      else if (plain == StringTracker::kHidden) plain = '#';
      else if (plain == StringTracker::kUnsure) plain = '?';
      else if (plain == '\n') plain = '|';
      lines.first += plain;
      lines.second += guessed ? '^' : ' ';
    }
    return lines;
  };
  for (const auto& [zone, sighting] : scanner.tracker().seenStrings()) {
    std::fprintf(stderr, "  zone counted in %lld frames: %s\n", static_cast<long long>(sighting.count),
                 shown(zone).first.c_str());
    const std::vector<std::string> votes = scanner.tracker().votesFor(zone);
    for (const std::string& vote : votes) {
      const auto [text, marks] = shown(vote);
      std::fprintf(stderr, "    %s\n", text.c_str());
      if (marks.find('^') != std::string::npos) std::fprintf(stderr, "    %s\n", marks.c_str());
    }
    // The vote settles each place on its own, so a place it leaves unsettled is one whose
    // column alone has no majority (once the states' codes are weighed as the vote weighs them).
    const std::vector<std::string> weighed = mrzVotesOnStatesCodes(votes);
    // Places run over the first weighed vote's length; a place is printed only when its column has
    // no majority, showing that column's characters joined with their guess marks.
    for (std::size_t place = 0; !weighed.empty() && place < weighed.front().size(); ++place) {
      std::vector<std::string> column;
      for (const std::string& vote : weighed) column.push_back(vote.substr(place, 1));
      if (!characterMajority(column).empty()) continue;
      std::string held;
      for (const std::string& c : column) held += c;
      const auto [text, marks] = shown(held);
      std::fprintf(stderr, "    place %zu unsettled: %s\n", place, text.c_str());
      std::fprintf(stderr, "                       %s\n", marks.c_str());
    }
  }
}

double percentileOf(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds `share × (n − 1)` to the nearest index, capped at the last one. For five values, 0.5
  // gives index 2, the middle, and 0.95 gives 4.3, so index 4, the largest. The values are taken
  // by copy, so the caller's order is kept.
  return values[std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5))];
}

void printSequenceTallies(const char* title, const std::map<std::string, SequenceTally>& tallies) {
  std::printf("\n%-22s %9s %9s %8s %7s %6s\n", title, "sequences", "completed", "percent", "median", "WRONG");
  for (const auto& [name, tally] : tallies) {
    // The percent is 0 for a group with no sequences rather than a division by zero.
    std::printf("%-22s %9d %9d %7.1f%% %7.0f %6d\n", name.c_str(), tally.sequences, tally.completed,
                tally.sequences ? 100.0 * tally.completed / tally.sequences : 0.0, percentileOf(tally.frames, 0.5),
                tally.wrong);
  }
}

void printFrameTimesAndMisses(const std::vector<double>& allMilliseconds,
                              const std::map<std::string, std::vector<double>>& millisecondsByDevice,
                              const std::vector<std::string>& notRead, const std::vector<std::string>& wrongs) {
  std::printf("\nms per frame: all median %.1f p95 %.1f (%zu frames)\n", percentileOf(allMilliseconds, 0.5),
              percentileOf(allMilliseconds, 0.95), allMilliseconds.size());
  // Devices are printed in the map's key order.
  for (const auto& [device, values] : millisecondsByDevice)
    std::printf("ms per frame: %-22s median %.1f p95 %.1f (%zu frames)\n", device.c_str(), percentileOf(values, 0.5),
                percentileOf(values, 0.95), values.size());
  std::printf("\nnot read:\n");
  for (const auto& line : notRead) std::printf("  %s\n", line.c_str());
  std::printf("WRONG or negative accepted:\n");
  for (const auto& line : wrongs) std::printf("  %s\n", line.c_str());
}

}  // namespace ostrel::testing
