// The per-frame zone reader tells the recogniser how small the print it looks for may be: a little
// under the zone lines the last frame read, so that large print is read in a smaller picture.

#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "scanner/MRZFrameScanner.hpp"
#include "testing/MRZEvaluation.hpp"
#include "testing/SamplePerson.hpp"
#include "tests/mrz_scanner/ScannerTestSupport.hpp"

namespace ostrel::scanner_test {
namespace {

class MRZFrameScannerTextHeightTest : public ScannerTest {};

// The scripted lines span nine tenths of the region; the card buffer is 108 by 192 pixels
// upright. A frame that read no zone line, whether it read other print, nothing at all or failed,
// another region and a reset all leave the next frame free to look for print of any height.
TEST_F(MRZFrameScannerTextHeightTest, TheNextFrameLooksForPrintALittleSmallerThanTheZoneLinesRead) {
  const auto zone = testing::samplePerson().td3Zone();
  const Rect region = testing::portraitRegionOfInterest();
  MRZFrameScanner scanner(region);
  const auto buffer = cardBuffer();
  const double capital = 0.9 / 44 * region.size.width * 108 / kOCRBPitchPerHeight;
  const double zoneSize = 0.75 * capital / (region.size.height * 192);
  // The region is read in whole pixels, the lines' boxes measured in it.
  const double tolerance = 0.01 * zoneSize;
  // What the recogniser was asked for in a frame that read `lines`, after `before` ran.
  auto askedFor = [&](const std::vector<std::string>& lines, const std::function<void()>& before = {}) {
    if (before) before();
    recognizer->queueLines(linesOf(lines));
    (void)scanner.push(buffer, 6);
    return recognizer->lastOptions().minimumTextHeight;
  };
  const std::vector<std::string> otherPrint = {"REPUBLIC OF UTOPIA", "IDENTITY CARD"};
  EXPECT_EQ(askedFor(zone), 0) << "the first frame";
  EXPECT_NEAR(askedFor(zone), zoneSize, tolerance) << "after a frame that read the zone";
  EXPECT_NEAR(askedFor(otherPrint), zoneSize, tolerance);
  EXPECT_EQ(askedFor(zone), 0) << "after a frame that read other print only";
  EXPECT_EQ(askedFor(zone, [&] {
              recognizer->queueLines({});
              (void)scanner.push(buffer, 6);
            }),
            0)
      << "after a frame that read nothing";
  EXPECT_EQ(askedFor(zone, [&] {
              recognizer->queueFailure("no text");
              (void)scanner.push(buffer, 6);
            }),
            0)
      << "after a frame that failed";
  EXPECT_NEAR(askedFor(zone, [&] { scanner.setRegionOfInterest(region); }), zoneSize, tolerance)
      << "after the same region was set again, as the screen does before every frame";
  Rect moved = region;
  moved.origin.y += 0.01;
  EXPECT_EQ(askedFor(zone, [&] { scanner.setRegionOfInterest(moved); }), 0) << "after another region was set";
  EXPECT_EQ(askedFor(zone, [&] { scanner.reset(); }), 0) << "after a reset";
  EXPECT_NEAR(askedFor(zone), zoneSize, tolerance);
}

}  // namespace
}  // namespace ostrel::scanner_test
