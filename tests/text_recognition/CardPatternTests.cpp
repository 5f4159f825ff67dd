// The zone read where the card's pattern runs through it: a net of fine curves that the threshold
// joins to the glyphs.

#include <functional>
#include <numeric>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "platform/vision/MRZLineRecognizer.hpp"
#include "testing/MRZLinePrint.hpp"
#include "testing/MRZTestData.hpp"

namespace ostrel::testing {
namespace {

// A guilloche's fine curves, well paler than the print's strokes, cross the whole zone a few
// pixels apart. The threshold takes them for ink along with the glyphs: every glyph joins the net,
// one piece over all the zone's lines, and what blobs are left are its meshes, far lower than a
// glyph. Thin print a little smaller than the font at its pitch (a printer's) is read all the
// same: the three lines whole, each at most a look-alike off.
TEST(MRZLineRecognizerTest, ZoneLinesOnANetOfFineCurvesAreRead) {
  struct Case {
    double capHeight, glyphScale, spacing, depth;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{23, 0.86, 8, 45, 1}, Case{20, 0.9, 7, 45, 2}, Case{26, 0.88, 9, 45, 3},
                        Case{30, 0.86, 7, 40, 6}, Case{23, 0.92, 10, 45, 7}}) {
    SCOPED_TRACE(::testing::Message() << "capitals " << c.capHeight << " px, curves every " << c.spacing
                                      << " px, seed " << c.seed);
    const MRZLinePrintStyle style{.capHeight = c.capHeight, .glyphScale = c.glyphScale, .weight = -0.01,
                                  .blurSigma = 0.4, .noiseSigma = 2, .jpegQuality = 85, .netSpacing = c.spacing,
                                  .netDepth = c.depth, .seed = c.seed};
    const auto lines = platform::MRZLineRecognizer().recognize(printMRZLinesInRegion(kTD1Card, style), {.fast = true});
    ASSERT_EQ(lines.size(), kTD1Card.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& read = lines[i].string;
      ASSERT_EQ(read.size(), kTD1Card[i].size()) << read;
      const auto wrong = std::inner_product(read.begin(), read.end(), kTD1Card[i].begin(), 0, std::plus<>(),
                                            std::not_equal_to<>());
      EXPECT_LE(wrong, 1) << read;
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
