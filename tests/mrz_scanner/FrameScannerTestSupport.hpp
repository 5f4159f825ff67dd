#pragma once

// The per-frame zone reader on its own, with the scripted recogniser: a fixture that feeds it the
// same read frame after frame and tells at which frames it hands the zone back.

#include <functional>
#include <string>
#include <vector>

#include "scanner/MRZFrameScanner.hpp"
#include "testing/MRZEvaluation.hpp"
#include "testing/MRZTestData.hpp"
#include "testing/SamplePerson.hpp"
#include "tests/mrz_scanner/ScannerTestSupport.hpp"

namespace ostrel::scanner_test {

using testing::samplePerson;
using testing::zoneText;


// A zone, what the recogniser reads of it in every frame, and whether the scanner takes that.
struct ReadCase {
  const char* what;
  std::vector<std::string> zone, read;
  bool taken;
};

// `zone` with line `line` washed out by glare over [from, to).
inline std::vector<std::string> hidden(std::vector<std::string> zone, std::size_t line, std::size_t from, std::size_t to) {
  zone[line] = testing::washedOut(zone[line], from, to);
  return zone;
}

class MRZFrameScannerTest : public ScannerTest {
 protected:
  // Each case read the same in up to thirty frames, by a fresh scanner: a zone taken is handed
  // back whole at the eleventh frame, one not taken never.
  void expectTaken(const std::vector<ReadCase>& cases) {
    const auto buffer = cardBuffer();
    for (const ReadCase& c : cases) {
      MRZFrameScanner scanner(testing::portraitRegionOfInterest());
      int completedAt = 0;
      for (int frame = 1; frame <= 30 && !completedAt; ++frame) {
        recognizer->queueLines(linesOf(c.read));
        if (const auto text = scanner.push(buffer, 6)) {
          EXPECT_EQ(*text, zoneText(c.zone)) << c.what;
          completedAt = frame;
        }
      }
      EXPECT_EQ(completedAt, c.taken ? 11 : 0) << c.what;
    }
  }

  // The frames from `first` to `last` at which `scanner` hands back `zone`, each frame reading
  // what `read` gives for it.
  std::vector<int> framesTaking(MRZFrameScanner& scanner, const std::vector<std::string>& zone, int first,
                                int last, const std::function<std::vector<std::string>(int)>& read) {
    const auto buffer = cardBuffer();
    std::vector<int> taken;
    for (int frame = first; frame <= last; ++frame) {
      recognizer->queueLines(linesOf(read(frame)));
      if (const auto text = scanner.push(buffer, 6)) {
        EXPECT_EQ(*text, zoneText(zone)) << frame;
        taken.push_back(frame);
      }
    }
    return taken;
  }
};

}  // namespace ostrel::scanner_test
