#include "platform/vision/GlyphRowSteps.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/media/ReusedPictureMemory.hpp"

namespace ostrel::platform::glyphrows {

namespace {

// The widest gap a row goes on across, in glyph heights (some 20 cells of the zone's pitch).
constexpr double kMaxGapHeights = 25;
// Ink taller than this many typical glyph heights (a page's edge, a photo's border) is not a glyph.
constexpr double kTallestGlyphHeights = 2.5;

// A run of ink along one row of the picture, [x0, x1), and the component it belongs to.
struct InkRun {
  int y, x0, x1;
  int parent;
};

int rootOf(std::vector<InkRun>& runs, int i) {
  while (runs[i].parent != i) {
    runs[i].parent = runs[runs[i].parent].parent;
    i = runs[i].parent;
  }
  return i;
}

// Bit 7 of each byte of the result is set where that byte of `word` is not zero.
std::uint64_t inkBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return (((word & kLow7) + kLow7) | word) & ~kLow7;
}

// From `x`, the first place in `row` (`width` long) whose byte is ink (`ink`) or paper (not
// `ink`), or `width`. Eight bytes at a time, where the machine keeps a word's first byte lowest:
// paper is most of a row, and a run of ink is often a stroke's width or more.
int nextOf(const uchar* row, int x, int width, bool ink) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (x + 8 <= width) {
      std::uint64_t word;
      std::memcpy(&word, row + x, sizeof word);
      const std::uint64_t wanted = ink ? inkBytes(word) : inkBytes(word) ^ kHigh;
      if (wanted != 0) return x + std::countr_zero(wanted) / 8;
      x += 8;
    }
  }
  while (x < width && (row[x] != 0) != ink) ++x;
  return x;
}

// The picture's ink as runs along its rows, put in `runs`, each joined to the runs of the row
// above that it touches, diagonally too (eight-connected).
void joinInkRuns(const cv::Mat& binary, std::vector<InkRun>& runs) {
  runs.clear();
  runs.reserve(static_cast<std::size_t>(binary.rows) * 8);
  const int width = binary.cols;
  std::size_t above = 0, aboveEnd = 0;
  for (int y = 0; y < binary.rows; ++y) {
    const uchar* row = binary.ptr<uchar>(y);
    const std::size_t rowStart = runs.size();
    int x = 0;
    while (x < width) {
      x = nextOf(row, x, width, true);
      if (x >= width) break;
      const int x0 = x;
      x = nextOf(row, x, width, false);
      const int index = static_cast<int>(runs.size());
      runs.push_back({y, x0, x, index});
      // Runs above that end before this one's left neighbour cannot touch it or any run after it.
      while (above < aboveEnd && runs[above].x1 < x0) ++above;
      for (std::size_t j = above; j < aboveEnd && runs[j].x0 <= x; ++j) {
        const int a = rootOf(runs, static_cast<int>(j)), b = rootOf(runs, index);
        if (a != b) runs[std::max(a, b)].parent = std::min(a, b);
      }
    }
    above = rowStart;
    aboveEnd = runs.size();
  }
}

// A component of the ink: its extent, the ink it holds, and where its first two rows start, which
// tells which two-by-two block of the picture holds its first ink whatever the grid's parity.
struct InkComponent {
  int left = 0, top = 0, right = 0, bottom = 0;
  long area = 0;
  int topRowStart = 0;      // the left end of its top row's first run
  int topTwoRowsStart = 0;  // the leftmost start of its runs in its top two rows
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// The picture's components of ink, eight-connected, found from its runs, in the order of their
// first runs: a frame's ink is mostly long runs, and labelling each pixel cost more than the rest
// of finding the rows. The list is kept from frame to frame on each thread, as the working
// pictures are (see ReusedPictureMemory.hpp), and holds until the next call on the thread.
const std::vector<InkComponent>& inkComponents(const cv::Mat& binary) {
  thread_local std::vector<InkRun> runs;
  thread_local std::vector<InkComponent> extents;
  thread_local std::vector<InkComponent> components;
  joinInkRuns(binary, runs);
  // A component's extent is kept at its root, its first run, which is the first run of its top
  // row: runs are numbered row by row and a component's root is its lowest number.
  extents.resize(runs.size());
  components.clear();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const InkRun& run = runs[i];
    const int root = rootOf(runs, static_cast<int>(i));
    InkComponent& e = extents[static_cast<std::size_t>(root)];
    if (root == static_cast<int>(i)) {
      e = {run.x0, run.y, run.x1, run.y + 1, run.x1 - run.x0, run.x0, run.x0};
      continue;
    }
    e.left = std::min(e.left, run.x0);
    e.right = std::max(e.right, run.x1);
    e.bottom = std::max(e.bottom, run.y + 1);
    e.area += run.x1 - run.x0;
    if (run.y == e.top + 1) e.topTwoRowsStart = std::min(e.topTwoRowsStart, run.x0);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].parent == static_cast<int>(i)) components.push_back(extents[i]);
  }
  return components;
}

// The first two-by-two block, row by row, that holds some of `c` in a grid of such blocks laid
// from (`originX`, `originY`), as a key that sorts the blocks row by row. No two components share
// a block: every pixel of one touches the others.
std::pair<int, int> firstBlockOf(const InkComponent& c, int originX, int originY) {
  const int rows = c.top - originY;
  // Where the top row is the block row's first, the row below shares the blocks.
  const int start = rows % 2 == 0 ? c.topTwoRowsStart : c.topRowStart;
  return {rows / 2, (start - originX) / 2};
}

// Whether a component of `binary`'s ink (`binaryRows` high) is left out of the blobs: too small,
// too tall for print, or a rule, a frame's edge or a thin curve of the background (`ruleLike`).
bool tooSmallOrTall(const InkComponent& c, int binaryRows) {
  const int h = c.height();
  return h < 6 || h > std::max(6, binaryRows / 3) || c.area < 12;
}
bool ruleLike(const InkComponent& c) {
  const int w = c.width(), h = c.height();
  return w > 12 * h || static_cast<double>(c.area) < 0.08 * static_cast<double>(w) * h;
}

Blob blobOf(const InkComponent& c) {
  return {c.left + c.width() / 2.0, c.top + c.height() / 2.0, c.width(), c.height()};
}

}  // namespace

// The components of the ink (see `inkComponents`), in the order of the first two-by-two block
// of the picture, row by row, that holds some of each, as the callers' row grouping has always
// taken them.
std::vector<Blob> findBlobs(const cv::Mat& binary, std::vector<cv::Rect>* leftOut) {
  std::vector<std::pair<std::pair<int, int>, Blob>> kept;
  for (const InkComponent& c : inkComponents(binary)) {
    if (tooSmallOrTall(c, binary.rows)) {
      // Too tall for print, it may still be a net of the card's fine curves with the print it
      // joins (see `separateGlyphsFromANet`).
      if (leftOut && c.height() > std::max(6, binary.rows / 3) && c.area >= 12) {
        leftOut->emplace_back(c.left, c.top, c.width(), c.height());
      }
      continue;
    }
    if (ruleLike(c)) {
      if (leftOut) leftOut->emplace_back(c.left, c.top, c.width(), c.height());
      continue;
    }
    kept.push_back({firstBlockOf(c, 0, 0), blobOf(c)});
  }
  std::sort(kept.begin(), kept.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<Blob> blobs;
  blobs.reserve(kept.size());
  for (const auto& entry : kept) blobs.push_back(entry.second);
  return blobs;
}

namespace {

// The print's own ink where glyphs are told apart from a single fine curve: deeper than four
// tenths of the deepest print around it. A net's glyphs are told apart at a half: a card's bolder
// strokes (a rosette's, a ribbon's) that the net joins to them lie four tenths as deep as dark
// print and more.
constexpr double kFineLinePrintShare = 0.4;
constexpr double kNetPrintShare = 0.5;

// The threshold's ink in `area` deeper than `share` of the deepest print within about a glyph
// either way.
cv::Mat deepInk(const cv::Mat& depth, const cv::Mat& binary, const cv::Rect& area, double typicalHeight,
                double share) {
  const cv::Size reach(oddBlock(1.2 * typicalHeight), oddBlock(1.5 * typicalHeight));
  cv::Mat peak = reusedPicture(), least = reusedPicture(), deep = reusedPicture();
  cv::dilate(depth(area), peak, cv::getStructuringElement(cv::MORPH_RECT, reach), cv::Point(-1, -1), 1,
             cv::BORDER_REPLICATE);
  peak.convertTo(least, CV_8U, share);
  cv::compare(depth(area), least, deep, cv::CMP_GT);
  cv::bitwise_and(deep, binary(area), deep);
  return deep;
}

cv::Rect boxOf(const Blob& b) {
  return {static_cast<int>(std::lround(b.cx - b.width / 2.0)), static_cast<int>(std::lround(b.cy - b.height / 2.0)),
          b.width, b.height};
}

// Whether `b`'s centre lies well inside one of `blobs`.
bool lieInOneOf(const std::vector<Blob>& blobs, const Blob& b) {
  return std::any_of(blobs.begin(), blobs.end(), [&b](const Blob& k) {
    return std::abs(k.cx - b.cx) < 0.5 * k.width && std::abs(k.cy - b.cy) < 0.5 * k.height;
  });
}

// The glyphs of `typicalHeight` that the deep ink (deeper than `share` of the deepest print
// around it) holds in `pieces` (see `separateGlyphsFromFineLines`), added to `blobs` where none
// of `ordinary` holds them.
bool separateGlyphsInPieces(const cv::Mat& depth, const cv::Mat& binary, const std::vector<cv::Rect>& pieces,
                            const std::vector<Blob>& ordinary, double typicalHeight, double share,
                            std::vector<Blob>& blobs) {
  auto glyphHigh = [typicalHeight](double height) {
    return height >= 0.55 * typicalHeight && height <= 1.4 * typicalHeight;
  };
  const cv::Rect picture(0, 0, depth.cols, depth.rows);
  const int margin = static_cast<int>(std::ceil(1.5 * typicalHeight));
  auto around = [&](const cv::Rect& box) {
    return cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) & picture;
  };
  // Only the part of the picture around the pieces is looked at again.
  cv::Rect looked;
  for (const cv::Rect& piece : pieces) looked |= around(piece);
  if (looked.empty()) return false;
  const cv::Mat deep = deepInk(depth, binary, looked, typicalHeight, share);
  // The glyphs of the deep ink centred in each piece, looked for over a margin around it so that
  // glyphs at its edges are whole, and not already among the blobs: the blobs `findBlobs` finds
  // in the deep ink around each piece, in its order. The deep ink is labelled once for all the
  // pieces, whose surroundings overlap on a busy page. A component that lies within a piece's
  // surroundings is one there too; the part there of one that runs out of them reaches from
  // their edge, a margin from the piece, past the piece's edge, which makes it too wide or too
  // tall for a glyph of the piece, so it is never taken either way.
  // Each piece's surroundings are a part of `deep`, so what is too tall in all of it is too
  // tall in any of them as well.
  std::vector<InkComponent> glyphSized;
  for (const InkComponent& c : inkComponents(deep)) {
    if (tooSmallOrTall(c, deep.rows) || ruleLike(c)) continue;
    if (!glyphHigh(c.height()) || c.width() > 1.5 * typicalHeight) continue;
    glyphSized.push_back(c);
  }
  std::vector<Blob> found;
  std::vector<std::pair<std::pair<int, int>, Blob>> inArea;
  for (const cv::Rect& piece : pieces) {
    const cv::Rect area = around(piece) - looked.tl();
    inArea.clear();
    for (const InkComponent& c : glyphSized) {
      const bool within = c.left >= area.x && c.top >= area.y && c.right <= area.br().x && c.bottom <= area.br().y;
      if (!within || tooSmallOrTall(c, area.height)) continue;
      Blob b = blobOf(c);
      b.cx += looked.x, b.cy += looked.y;
      inArea.push_back({firstBlockOf(c, area.x, area.y), b});
    }
    std::sort(inArea.begin(), inArea.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& [block, b] : inArea) {
      if (!piece.contains(cv::Point(static_cast<int>(b.cx), static_cast<int>(b.cy)))) continue;
      if (!lieInOneOf(ordinary, b) && !lieInOneOf(found, b)) found.push_back(b);
    }
  }
  if (found.empty()) return false;
  blobs.insert(blobs.end(), found.begin(), found.end());
  return true;
}

// Whether a piece of ink is too big for a glyph of `height`.
bool tooBigForAGlyph(const Blob& b, double height) {
  return b.width > 1.5 * height || b.height > 1.4 * height;
}

// The height of the deepest print's pieces in `area`: the threshold's ink there deeper than
// `kDeepPrintShare` of the deepest of it (its hundredth deepest pixel), each piece that may be
// print counted once; their median, or 0 where there are none.
constexpr double kDeepPrintShare = 0.45;
double deepPrintHeight(const cv::Mat& depth, const cv::Mat& binary, const cv::Rect& area) {
  std::array<long, 256> histogram{};
  long inked = 0;
  for (int y = area.y; y < area.br().y; ++y) {
    const uchar* d = depth.ptr<uchar>(y);
    const uchar* b = binary.ptr<uchar>(y);
    for (int x = area.x; x < area.br().x; ++x) {
      if (b[x] != 0) ++histogram[d[x]], ++inked;
    }
  }
  if (inked == 0) return 0;
  long deeper = 0;
  int deepest = 0;
  for (int level = 255; level >= 0; --level) {
    deeper += histogram[static_cast<std::size_t>(level)];
    if (deeper * 100 >= inked) {
      deepest = level;
      break;
    }
  }
  cv::Mat deep = reusedPicture();
  cv::compare(depth(area), cv::Scalar(kDeepPrintShare * deepest), deep, cv::CMP_GT);
  cv::bitwise_and(deep, binary(area), deep);
  std::vector<double> heights;
  for (const InkComponent& c : inkComponents(deep)) {
    if (!tooSmallOrTall(c, deep.rows) && !ruleLike(c)) heights.push_back(c.height());
  }
  return median(heights);
}

}  // namespace

bool separateGlyphsFromFineLines(const cv::Mat& depth, const cv::Mat& binary, const std::vector<cv::Rect>& leftOut,
                                 double typicalHeight, std::vector<Blob>& blobs) {
  if (!(typicalHeight >= 6)) return false;
  // Pieces that may be glyphs joined to a curve: those left out, if glyph-high at least but not
  // too tall for print, and blobs too big for a glyph, but not so big that they are more than
  // print joined to a curve.
  std::vector<cv::Rect> pieces;
  std::vector<Blob> ordinary;
  for (const Blob& b : blobs) {
    if (tooBigForAGlyph(b, typicalHeight) && b.height <= 3 * typicalHeight) {
      pieces.push_back(boxOf(b));
    } else {
      ordinary.push_back(b);
    }
  }
  const int tallestPrint = std::max(6, binary.rows / 3);
  std::copy_if(leftOut.begin(), leftOut.end(), std::back_inserter(pieces), [&](const cv::Rect& box) {
    return box.height >= 0.55 * typicalHeight && box.height <= tallestPrint;
  });
  return separateGlyphsInPieces(depth, binary, pieces, ordinary, typicalHeight, kFineLinePrintShare, blobs);
}

bool separateGlyphsFromANet(const cv::Mat& depth, const cv::Mat& binary, const std::vector<cv::Rect>& leftOut,
                            double typicalHeight, std::vector<Blob>& blobs) {
  if (!(typicalHeight >= 6)) return false;
  const cv::Rect picture(0, 0, depth.cols, depth.rows);
  cv::Rect nets;
  for (const Blob& b : blobs) {
    if (b.height > 3 * typicalHeight) nets |= boxOf(b);
  }
  for (const cv::Rect& box : leftOut) {
    if (box.height > 3 * typicalHeight) nets |= box;
  }
  nets &= picture;
  if (nets.empty()) return false;
  const double printHeight = deepPrintHeight(depth, binary, nets);
  if (!(printHeight > kNetMeshHeights * typicalHeight || printHeight * kNetMeshHeights < typicalHeight)) return false;
  std::vector<cv::Rect> pieces;
  std::vector<Blob> ordinary;
  for (const Blob& b : blobs) {
    if (tooBigForAGlyph(b, printHeight)) {
      pieces.push_back(boxOf(b));
    } else {
      ordinary.push_back(b);
    }
  }
  std::copy_if(leftOut.begin(), leftOut.end(), std::back_inserter(pieces),
               [printHeight](const cv::Rect& box) { return box.height >= 0.55 * printHeight; });
  return separateGlyphsInPieces(depth, binary, pieces, ordinary, printHeight, kNetPrintShare, blobs);
}

// The turn of the character rows: the angle at which the blob centres, projected across the
// rows, bunch up most.
double estimateSkew(const std::vector<Blob>& blobs, double typicalHeight) {
  const double bin = std::max(2.0, typicalHeight / 4.0);
  auto score = [&](double degrees) {
    const double s = std::sin(degrees * kDegree), c = std::cos(degrees * kDegree);
    std::vector<double> ys;
    ys.reserve(blobs.size());
    for (const auto& b : blobs) ys.push_back(b.cy * c - b.cx * s);
    const double lo = *std::min_element(ys.begin(), ys.end());
    std::vector<int> counts;
    for (double y : ys) {
      const auto index = static_cast<std::size_t>((y - lo) / bin);
      if (index >= counts.size()) counts.resize(index + 1, 0);
      ++counts[index];
    }
    double total = 0;
    for (int n : counts) total += static_cast<double>(n) * n;
    return total;
  };
  double best = 0, bestScore = -1;
  for (double a = -kMaxSkewDegrees; a <= kMaxSkewDegrees + 1e-9; a += 0.5) {
    const double value = score(a);
    if (value > bestScore) bestScore = value, best = a;
  }
  const double coarse = best;
  for (double a = coarse - 0.4; a <= coarse + 0.4 + 1e-9; a += 0.1) {
    const double value = score(a);
    if (value > bestScore) bestScore = value, best = a;
  }
  return best;
}

// Groups blobs into rows: from left to right along the skew, each blob joins the row whose last
// blob it continues best (close along the row, level with it across), so a row is followed as
// its own slope takes it; under perspective the rows of one zone are not parallel, and a
// single skew for all of them would cut across them at their ends. A row goes on across a gap
// as wide as most of a zone line: glare washes out whole stretches of a line, and the glyphs on
// both sides of it are still one row, which keeps their places (the cutting leaves blank cells
// in the gap). A row's reach across is set by its glyphs' height, where ink far taller than a
// glyph counts as glyph-high: a page's edge that starts a row would otherwise stretch its reach
// over the lines above and below, and the zone's two lines would be taken for one row.
std::vector<std::vector<Blob>> groupRows(const std::vector<Blob>& blobs, double skewDegrees,
                                         double typicalHeight) {
  const double s = std::sin(skewDegrees * kDegree), c = std::cos(skewDegrees * kDegree);
  struct Placed {
    double along, across;
    const Blob* blob;
  };
  auto glyphHeight = [&](const Blob& b) { return std::min(double(b.height), kTallestGlyphHeights * typicalHeight); };
  std::vector<Placed> placed;
  placed.reserve(blobs.size());
  for (const auto& b : blobs) placed.push_back({b.cx * c + b.cy * s, b.cy * c - b.cx * s, &b});
  std::sort(placed.begin(), placed.end(), [](const Placed& l, const Placed& r) { return l.along < r.along; });

  struct Chain {
    std::vector<const Placed*> members;
    double rowHeight = 0;
    double slope = 0;  // across per along, from its members
    // Where the row lies across, at `along`: on the line fitted through its last members once
    // it has a few, so that one stray member (a glyph half washed out by glare, whose centre
    // lies off the line) does not lead the row away from its line.
    std::optional<double> fittedAcross;  // at along 0
    double acrossAt(double along) const {
      if (fittedAcross) return *fittedAcross + slope * along;
      const Placed& last = *members.back();
      return last.across + slope * (along - last.along);
    }
  };
  // The line across = at0 + slope * along fitted through members [from, to), its slope held
  // within a tenth; nothing when they all stand at one place along.
  struct Line {
    double slope = 0, at0 = 0;
  };
  auto lineThrough = [](const std::vector<const Placed*>& members, std::size_t from,
                        std::size_t to) -> std::optional<Line> {
    double sa = 0, sc = 0, saa = 0, sac = 0, k = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double a = members[i]->along, b = members[i]->across;
      sa += a, sc += b, saa += a * a, sac += a * b, k += 1;
    }
    const double det = k * saa - sa * sa;
    if (det <= 1e-9) return std::nullopt;
    const double slope = std::clamp((k * sac - sa * sc) / det, -0.1, 0.1);
    return Line{slope, (sc - slope * sa) / k};
  };
  std::vector<Chain> chains;
  for (const Placed& p : placed) {
    Chain* best = nullptr;
    double bestOffset = 0;
    for (auto& chain : chains) {
      const Placed& last = *chain.members.back();
      const double height = std::max(chain.rowHeight, glyphHeight(*p.blob));
      const double gap = p.along - p.blob->width / 2.0 - (last.along + last.blob->width / 2.0);
      if (gap > kMaxGapHeights * height) continue;
      const double offset = std::abs(p.across - chain.acrossAt(p.along));
      if (offset > 0.35 * std::max(typicalHeight, height)) continue;
      if (!best || offset < bestOffset) best = &chain, bestOffset = offset;
    }
    if (!best) {
      chains.push_back({});
      best = &chains.back();
    }
    best->members.push_back(&p);
    best->rowHeight = std::max(best->rowHeight, glyphHeight(*p.blob));
    // The slope through the last few members, for the next prediction.
    const std::size_t n = best->members.size();
    if (n >= 3) {
      if (const auto line = lineThrough(best->members, n > 12 ? n - 12 : 0, n)) {
        best->slope = line->slope;
        best->fittedAcross = line->at0;
      }
    }
  }
  // Blobs beside a row that are not print (a table's blotches beyond the document's edge) can
  // lead a chain that takes in the row's first glyphs, while the row goes on as a chain of its
  // own. A short chain's members that lie on a long row's line, within its reach, belong to it;
  // the line is fitted through the row's middle, away from what joined it at its ends.
  for (auto& row : chains) {
    const std::size_t n = row.members.size();
    if (n < 10) continue;
    const auto line = lineThrough(row.members, n / 5, n - n / 5);
    if (!line) continue;
    const double reach = kMaxGapHeights * row.rowHeight;
    const double from = row.members.front()->along - reach, to = row.members.back()->along + reach;
    for (auto& other : chains) {
      if (&other == &row || other.members.size() >= 6) continue;
      std::erase_if(other.members, [&](const Placed* p) {
        if (p->along < from || p->along > to) return false;
        if (std::abs(p->across - (line->at0 + line->slope * p->along)) > 0.35 * std::max(typicalHeight, row.rowHeight)) {
          return false;
        }
        row.members.insert(std::upper_bound(row.members.begin(), row.members.end(), p,
                                            [](const Placed* l, const Placed* r) { return l->along < r->along; }),
                           p);
        return true;
      });
    }
  }

  std::vector<std::vector<Blob>> rows;
  for (const auto& chain : chains) {
    if (chain.members.size() < 3) continue;
    std::vector<Blob> row;
    for (const Placed* p : chain.members) row.push_back(*p->blob);
    rows.push_back(std::move(row));
  }
  // Top to bottom, as the rows are reported.
  std::sort(rows.begin(), rows.end(), [&](const auto& l, const auto& r) {
    auto across = [&](const std::vector<Blob>& row) {
      double sum = 0;
      for (const auto& b : row) sum += b.cy * c - b.cx * s;
      return sum / double(row.size());
    };
    return across(l) < across(r);
  });
  return rows;
}

std::vector<std::vector<Blob>> splitAtSurfaceEdges(std::vector<std::vector<Blob>> rows,
                                                   const cv::Mat& paper, double typicalHeight) {
  const int reach = std::max(2, static_cast<int>(std::lround(typicalHeight)));
  auto levelAt = [&paper](double x, double y) {
    const int col = std::clamp(static_cast<int>(x), 0, paper.cols - 1);
    const int row = std::clamp(static_cast<int>(y), 0, paper.rows - 1);
    return static_cast<int>(paper.at<std::uint8_t>(row, col));
  };
  // Whether the paper steps between the centres of `a` and `b`, along the line between them.
  std::vector<int> levels;
  auto stepsBetween = [&](const Blob& a, const Blob& b) {
    const double length = std::hypot(b.cx - a.cx, b.cy - a.cy);
    const int n = static_cast<int>(std::ceil(length));
    levels.clear();
    for (int i = 0; i <= n; ++i) {
      const double t = n == 0 ? 0 : double(i) / n;
      levels.push_back(levelAt(a.cx + t * (b.cx - a.cx), a.cy + t * (b.cy - a.cy)));
    }
    // A glare's edge is as sharp as a document's: where it clips the paper, its edge is not one.
    if (*std::max_element(levels.begin(), levels.end()) >= kClippedPaperLevel) return false;
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
      const std::size_t ahead = std::min(levels.size() - 1, i + static_cast<std::size_t>(reach));
      const int here = levels[i], there = levels[ahead];
      const int brighter = std::max(here, there), darker = std::min(here, there);
      if (5 * darker < 4 * brighter) return true;
    }
    return false;
  };
  std::vector<std::vector<Blob>> split;
  for (auto& row : rows) {
    std::vector<Blob> part;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0 && stepsBetween(row[i - 1], row[i])) {
        if (part.size() >= 3) split.push_back(std::move(part));
        part.clear();
      }
      part.push_back(row[i]);
    }
    if (part.size() >= 3) split.push_back(std::move(part));
  }
  return split;
}

bool rowLiesWithin(const std::vector<Blob>& row, const cv::Rect& part) {
  std::vector<double> middles;
  for (const Blob& blob : row) middles.push_back(blob.cy);
  const double middle = median(middles);
  return middle >= part.y && middle < part.y + part.height;
}

}  // namespace ostrel::platform::glyphrows
