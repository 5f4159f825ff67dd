/*
 * Renders zone lines as a photographed card for testing. `inkOfLines` draws each character's OCR-B
 * outline with Cairo, four times finer than the target, into an ink-coverage map. `printMRZLines`
 * shrinks that map, lays it over a paper tone with random wavy curves and an optional crossed net,
 * then blends in ink. It then warps the card through a rotated-plane camera homography and adds
 * blur, noise and a JPEG round trip. Every random draw comes from `style.seed`; each font cut is
 * loaded once into statics, and Cairo drawing holds `printLock`.
 */
#include "testing/MRZLinePrint.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <stdexcept>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace ostrel::testing {

namespace {

// Drawing uses `capHeight * 4` and `printMRZLines` divides the size by 4 with `INTER_AREA`, so
// each output pixel averages 16 fine ones.
constexpr int kLineSupersample = 4;

// Both ratios are measured on "H" at size 1000, so a wanted cap height turns into a font size by
// one division.
struct PrintFace {
  cairo_font_face_t* face = nullptr;
  double capPerSize = 0;      // capital height over the font size
  double advancePerSize = 0;  // the fixed advance over the font size
};

// Faces are loaded once and kept for the process; Cairo's drawing with them is serialised.
std::mutex& printLock() {
  static std::mutex lock;
  return lock;
}

// The map's keys are only false and true, one per cut. The statics have no lock of their own, so
// callers hold `printLock`, as `inkOfLines` does.
PrintFace& printFace(bool sharp) {
  static FT_Library library = nullptr;
  static std::map<bool, PrintFace> faces;
  auto found = faces.find(sharp);
  if (found != faces.end()) return found->second;
  if (!library && FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType cannot start");
  const std::filesystem::path regular = OSTREL_OCRB_FONT;
  // The regular cut is the `OSTREL_OCRB_FONT` path; the sharp cut is OCRBS.otf in the same
  // directory.
  const std::filesystem::path path = sharp ? regular.parent_path() / "OCRBS.otf" : regular;
  FT_Face ftFace = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &ftFace) != 0) {
    throw std::runtime_error("cannot load the OCR-B font " + path.string());
  }
  PrintFace face;
  face.face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  cairo_t* cr = cairo_create(probe);
  cairo_set_font_face(cr, face.face);
  // A large size keeps the measured ratios precise: an H 700 units tall at size 1000 gives
  // `capPerSize` 0.7.
  cairo_set_font_size(cr, 1000);
  cairo_text_extents_t h;
  cairo_text_extents(cr, "H", &h);
  face.capPerSize = h.height / 1000;
  face.advancePerSize = h.x_advance / 1000;
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  // The negated form also rejects NaN metrics, since any comparison with NaN is false.
  if (!(face.capPerSize > 0.3 && face.advancePerSize > 0.3)) {
    throw std::runtime_error("implausible OCR-B metrics in " + path.string());
  }
  return faces.emplace(sharp, face).first->second;
}

// Ink coverage 0-1 of the lines, supersampled, level and unturned.
cv::Mat inkOfLines(const std::vector<std::string>& lines, const MRZLinePrintStyle& style,
                   double& pitchOut, cv::Point2d& centreOut) {
  std::lock_guard guard(printLock());
  PrintFace& face = printFace(style.sharpCut);
  // Worked example: a `capHeight` of 24 gives a cap of 96 fine pixels. With `capPerSize` 0.7 the
  // size is about 137, the line step is 168 and the margin is 240.
  const double cap = style.capHeight * kLineSupersample;
  const double size = cap / face.capPerSize;
  const double pitch = face.advancePerSize * size;
  const double lineStep = 1.75 * cap;
  std::size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, line.size());
  const double margin = 2.5 * cap;
  // The width is two margins plus one pitch per character of the longest line; shorter lines leave
  // blank space on the right.
  const int width = static_cast<int>(std::ceil(2 * margin + pitch * double(longest)));
  const int height = static_cast<int>(std::ceil(2 * margin + lineStep * double(lines.size())));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, face.face);
  // `glyphScale` shrinks or grows only the glyphs, while the pitch stays unscaled.
  cairo_set_font_size(cr, size * style.glyphScale);
  // The stroke is centred on the outline, so doubling `|weight| * cap` moves each edge by
  // `|weight| * cap`.
  const double stroke = 2 * std::abs(style.weight) * cap;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The baseline sits half a cap below the centre of the line's band, so each capital is centred
    // vertically in its band.
    const double baseline = margin + lineStep * double(i) + 0.5 * (lineStep + cap);
    for (std::size_t k = 0; k < lines[i].size(); ++k) {
      // Each character is drawn alone at its own cell, so kerning never moves it off the fixed
      // pitch.
      const char text[2] = {lines[i][k], 0};
      const double glyphAdvance = pitch * style.glyphScale;
      cairo_new_path(cr);
      // A smaller glyph is centred in its cell: a pitch of 96 with `glyphScale` 0.9 gives an
      // advance of 86.4 and an offset of 4.8.
      cairo_move_to(cr, margin + pitch * double(k) + (pitch - glyphAdvance) / 2, baseline);
      cairo_text_path(cr, text);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      // `fill_preserve` keeps the path so the stroke below follows the same outline.
      cairo_fill_preserve(cr);
      if (stroke > 0) {
        // Bolder: the outline stroked in ink; thinner: stroked in paper, which eats the edge.
        cairo_set_operator(cr, style.weight > 0 ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_CLEAR);
        cairo_set_line_width(cr, stroke);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
      }
    }
  }
  // The surface is flushed before its bytes are read. The Mat only borrows the surface's memory
  // with Cairo's stride, so `convertTo` must copy it out before the surface is destroyed.
  cairo_surface_flush(surface);
  cv::Mat ink(height, width, CV_8UC1, cairo_image_surface_get_data(surface),
              static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
  cv::Mat coverage;
  ink.convertTo(coverage, CV_32F, 1 / 255.0);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  pitchOut = pitch;
  centreOut = {width / 2.0, height / 2.0};
  return coverage;
}

// Where a point of the level picture (centred coordinates) lands after the card is turned in
// space and photographed from a distance of `focal` (a phone's lens at the card's width).
cv::Matx33d cardToPicture(const MRZLinePrintStyle& style, double focal, cv::Point2d from, cv::Point2d to) {
  const double d = std::numbers::pi / 180;
  const double a = style.tiltDegrees * d, b = style.pitchDegrees * d, c = style.turnDegrees * d;
  const cv::Matx33d ry(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b));
  const cv::Matx33d rz(std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1);
  // Rotations are applied about x first, then y, then z.
  const cv::Matx33d r = rz * ry * rx;
  // Plane points (x, y, 0) at depth `focal`: columns r1, r2 and the translation.
  const cv::Matx33d plane(r(0, 0), r(0, 1), 0, r(1, 0), r(1, 1), 0, r(2, 0), r(2, 1), focal);
  const cv::Matx33d k(focal, 0, to.x, 0, focal, to.y, 0, 0, 1);
  const cv::Matx33d shift(1, 0, -from.x, 0, 1, -from.y, 0, 0, 1);
  // `shift` moves `from` to the origin, `plane` rotates it and sets it at depth `focal`, and `k`
  // projects it around `to`. With all angles zero, `from` lands exactly on `to` and the map is a
  // shift by the sub-pixel offsets.
  return k * plane * shift;
}

}  // namespace

cv::Mat printMRZLines(const std::vector<std::string>& lines, const MRZLinePrintStyle& style) {
  double pitch = 0;
  cv::Point2d centre;
  const cv::Mat fine = inkOfLines(lines, style, pitch, centre);
  cv::Mat ink;
  // Integer division drops up to three fine rows or columns at the far edges.
  cv::resize(fine, ink, cv::Size(fine.cols / kLineSupersample, fine.rows / kLineSupersample), 0, 0, cv::INTER_AREA);

  // Every draw below is taken in a fixed order, so one seed always gives the same card; reordering
  // the draws changes every later value.
  std::mt19937 random(style.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  // Paper with faint guilloche curves, ink a little lighter than black.
  const double paper = 200 + 40 * unit(random), inkLevel = 15 + 60 * unit(random);
  cv::Mat card(ink.size(), CV_32F, cv::Scalar(paper));
  for (int curve = 0; curve < 5; ++curve) {
    const double amplitude = 5 + 20 * unit(random), period = 40 + 160 * unit(random);
    const double phase = 6.3 * unit(random), base = card.rows * unit(random);
    std::vector<cv::Point> points;
    for (int x = 0; x < card.cols; x += 3) {
      points.emplace_back(x, static_cast<int>(base + amplitude * std::sin(x / period * 6.283 + phase)));
    }
    // Each curve is drawn 12 to 30 levels below the paper.
    cv::polylines(card, points, false, cv::Scalar(paper - 12 - 18 * unit(random)), 1, cv::LINE_AA);
  }
  if (style.netSpacing > 0) {
    // Two families of waves, rising and falling across the card, that cross one another.
    for (const double slope : {0.12, -0.12}) {
      const double period = 80 + 80 * unit(random), amplitude = 0.5 * style.netSpacing + 2 * unit(random);
      // Sloped waves start above the top and end below the bottom so they still cross the corners.
      // With 500 columns, a slope of 0.12 drops 60 rows across the card, plus the amplitude.
      const double reach = std::abs(slope) * card.cols + amplitude;
      for (double base = -reach; base < card.rows + reach; base += style.netSpacing) {
        const double phase = 6.3 * unit(random);
        std::vector<cv::Point> points;
        for (int x = 0; x < card.cols; x += 2) {
          points.emplace_back(x, static_cast<int>(base + slope * x + amplitude * std::sin(x / period * 6.283 + phase)));
        }
        cv::polylines(card, points, false, cv::Scalar(paper - style.netDepth), 1, cv::LINE_AA);
      }
    }
  }
  // This equals `card * (1 - ink) + inkLevel * ink`: card 220, coverage 0.5 and ink level 40 give
  // 130.
  cv::Mat printed = card - ink.mul(card - inkLevel);

  // A focal length of 1.2 card widths keeps the perspective of a tilt mild.
  const double focal = 1.2 * printed.cols;
  const cv::Point2d from(printed.cols / 2.0, printed.rows / 2.0);
  const cv::Point2d to(from.x + style.subPixelX, from.y + style.subPixelY);
  const cv::Matx33d h = cardToPicture(style, focal, from, to);
  cv::Mat photo;
  // `h` maps card to picture, and OpenCV inverts it for sampling; uncovered corners are filled
  // with the paper tone.
  cv::warpPerspective(printed, photo, cv::Mat(h), printed.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(paper));
  if (style.blurSigma > 0) cv::GaussianBlur(photo, photo, cv::Size(), style.blurSigma);
  if (style.noiseSigma > 0) {
    cv::Mat noise(photo.size(), CV_32F);
    // This seeds OpenCV's RNG, which `randn` uses, so the noise also repeats for a given seed.
    cv::setRNGSeed(static_cast<int>(style.seed));
    cv::randn(noise, 0, style.noiseSigma);
    photo += noise;
  }
  cv::Mat grey;
  // Conversion to 8 bits saturates, so noise is clipped to the range 0 to 255.
  photo.convertTo(grey, CV_8U);
  if (style.jpegQuality > 0) {
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", grey, jpeg, {cv::IMWRITE_JPEG_QUALITY, style.jpegQuality});
    grey = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
  }
  (void)pitch;
  return grey;
}

cv::Mat printMRZLinesInRegion(const std::vector<std::string>& lines, const MRZLinePrintStyle& style, int height) {
  const cv::Mat printed = printMRZLines(lines, style);
  // Half the missing height goes on each side. For a height of 640 and 211 rows the margin is 214,
  // for 639 rows in all; a card already taller gets no margin.
  const int margin = std::max(0, (height - printed.rows) / 2);
  cv::Mat picture;
  cv::copyMakeBorder(printed, picture, margin, margin, 0, 0, cv::BORDER_REPLICATE);
  return picture;
}

// Each step rolls 0 to 9. A 0 appends a run of 1 to 4 fillers; with `lookAlikes`, 1 to 5 draws
// from the `alike` table; anything else draws from `alphabet`. The final `resize` trims a filler
// run that overshoots.
std::vector<std::string> randomZoneLines(int count, int length, bool lookAlikes, std::uint32_t seed) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const std::string alike = "O0D0I1B8S5Z2G6XDQO";
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    std::string line;
    while (static_cast<int>(line.size()) < length) {
      const unsigned roll = random() % 10;
      if (roll == 0) {
        line.append(1 + random() % 4, '<');
      } else if (lookAlikes && roll < 6) {
        line += alike[random() % alike.size()];
      } else {
        line += alphabet[random() % alphabet.size()];
      }
    }
    line.resize(static_cast<std::size_t>(length));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace ostrel::testing
