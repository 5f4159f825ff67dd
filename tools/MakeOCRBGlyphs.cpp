// Build-time generator of the zone reader's glyph classifier. It prints random lines of the 37
// characters of the zone alphabet in both OCR-B cuts (regular and "Sharp") the way printers and
// cameras vary them: glyphs 0.84-1.03 of the font's size at its own pitch, strokes thinner and
// bolder, sub-pixel placement, drawn smoothly or dot by dot at a printer's resolution, on plain
// paper or over a document's security print (wavy lines, hatching, specks, a tint) lit unevenly, in
// black or grey ink, exposed well or not, a glare spot, a tilt out of the picture, a turn,
// defocus, a hand's shake, noise, the phone's sharpening and JPEG losses. It cuts the
// renderings with the same row finder the reader uses at run time, and from the cells of each
// character computes
//  - the average cell (the template, whose correlation with a cell is the match confidence), and
//  - two small networks that read a cell: one hidden layer of rectified units and a score per
//    character, trained on the cross entropy, one over the cell and the other over the ink cell
//    (the ink over the paper's own shading), each with the shape features. A linear rule over the
//    same features mixes look-alikes (O/0, D/0, B/8, R/B, T/Y...) on small, blurred print that
//    the hidden layer tells apart. The reader is sure of a read only where both are.
// A held-out set, printed from seeds of its own, is read with the result and its confusion
// reported, along with the misreads the zone reader would take as sure. Everything is written as a
// C++ source compiled into the library.
//
// usage: ostrel_make_ocrb_glyphs OCRB.otf OCRBS.otf output.cpp

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/vision/GlyphRows.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "tools/GlyphNetwork.hpp"
#include "tools/GlyphTrainingPrint.hpp"

namespace {

using namespace ostrel::tools;
using ostrel::platform::kGlyphCellPixels;
using ostrel::platform::kGlyphFeatureCount;
using ostrel::platform::kGlyphNetworkInputs;
using ostrel::platform::kOCRBGlyphHiddenUnits;
using ostrel::platform::kOCRBSureLead;
using ostrel::platform::kOCRBSureLetterLead;
using ostrel::platform::ocrbGlyphRead;
using ostrel::platform::ocrbTwins;

constexpr int kTrainingPictures = 5040;
constexpr int kHeldOutPictures = 90;
constexpr int kEpochs = 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " OCRB.otf OCRBS.otf output.cpp\n";
    return 2;
  }
  std::vector<OcrbFace> faces(2);
  if (!loadFace(argv[1], faces[0]) || !loadFace(argv[2], faces[1])) return 1;
  // The reader looks for the regular cut's advance over capital height; the Sharp cut shares
  // the pitch and nearly the height.
  const double pitchPerHeight = faces[0].advancePerSize / faces[0].capPerSize;

  CellSet training, heldOut;
  const char* const fontPaths[2] = {argv[1], argv[2]};
  if (!collect(fontPaths, kTrainingPictures, 20261207, pitchPerHeight, training) ||
      !collect(fontPaths, kHeldOutPictures, 77031, pitchPerHeight, heldOut)) {
    return 1;
  }
  std::cerr << "glyph classifier: " << training.rowsUsed << " rows used, " << training.rowsRejected
            << " rows not cut into the right number of cells, " << training.samples.rows << " cells\n";
  if (training.rowsUsed < 3 * training.rowsRejected) {
    std::cerr << "too many rows were cut wrongly; the row finder does not match the font\n";
    return 1;
  }

  const int classes = static_cast<int>(kAlphabet.size());
  const int n = kGlyphFeatureCount;
  cv::Mat means = cv::Mat::zeros(classes, n, CV_64F);
  std::vector<int> counts(kAlphabet.size(), 0);
  for (int i = 0; i < training.samples.rows; ++i) {
    cv::Mat sample;
    training.samples.row(i).convertTo(sample, CV_64F);
    means.row(training.labels[static_cast<std::size_t>(i)]) += sample;
    ++counts[static_cast<std::size_t>(training.labels[static_cast<std::size_t>(i)])];
  }
  for (int g = 0; g < classes; ++g) {
    if (counts[static_cast<std::size_t>(g)] < 20) {
      std::cerr << "too few samples of '" << kAlphabet[static_cast<std::size_t>(g)] << "'\n";
      return 1;
    }
    means.row(g) /= counts[static_cast<std::size_t>(g)];
  }

  // The cell network reads the cell and the shape features; the ink network the shape features
  // and the ink cell, which follow them.
  const cv::Range cellInputs(0, kGlyphNetworkInputs), inkInputs(kGlyphCellPixels, kGlyphFeatureCount);
  const Network network = trainNetwork(training.samples.colRange(cellInputs), training.labels, classes,
                                       kOCRBGlyphHiddenUnits, kEpochs, 20261208);
  const Network inkNetwork = trainNetwork(training.samples.colRange(inkInputs), training.labels, classes,
                                          kOCRBGlyphHiddenUnits, kEpochs, 20261213);
  // The reader's read of a cell by both networks.
  auto readOf = [&](const CellSet& set, int i) {
    const float* features = set.samples.ptr<float>(i);
    const std::vector<float> scores = network.scores(features);
    const std::vector<float> inkScores = inkNetwork.scores(features + kGlyphCellPixels);
    return ocrbGlyphRead(scores.data(), inkScores.data(), kAlphabet.c_str());
  };
  auto report = [&](const CellSet& set, const char* name) {
    int errors = 0, cellErrors = 0, inkErrors = 0;
    std::map<int, std::map<int, int>> misread;
    for (int i = 0; i < set.samples.rows; ++i) {
      const int read = readOf(set, i).best;
      const int label = set.labels[static_cast<std::size_t>(i)];
      if (read != label) ++errors, ++misread[label][read];
      cellErrors += network.classify(set.samples.ptr<float>(i)) != label;
      inkErrors += inkNetwork.classify(set.samples.ptr<float>(i) + kGlyphCellPixels) != label;
    }
    std::cerr << "glyph classifier: " << errors << " of " << set.samples.rows << " " << name
              << " cells misread (" << cellErrors << " by the cell network alone, " << inkErrors
              << " by the ink network alone)\n";
    return std::pair{errors, misread};
  };
  report(training, "training");
  const auto [heldOutErrors, misread] = report(heldOut, "held-out");
  std::cerr << "held-out cells misread, printed: read (count)\n";
  for (const auto& [label, reads] : misread) {
    std::cerr << "  " << kAlphabet[static_cast<std::size_t>(label)] << ":";
    for (const auto& [read, count] : reads) std::cerr << " " << kAlphabet[static_cast<std::size_t>(read)] << " " << count;
    std::cerr << "\n";
  }
  // What the vote cannot outvote is a misread the reader is sure of, made alike in every frame:
  // the cells misread with the reader's sure lead (a twin aside), and the cells of a letter or the
  // filler read as another of those with the lead asked where only they can stand.
  int sureMisreads = 0, letterCells = 0, sureLetterMisreads = 0;
  for (int i = 0; i < heldOut.samples.rows; ++i) {
    const char printed = kAlphabet[static_cast<std::size_t>(heldOut.labels[static_cast<std::size_t>(i)])];
    const auto read = readOf(heldOut, i);
    const char character = kAlphabet[static_cast<std::size_t>(read.best)];
    if (character != printed && !ocrbTwins(character, printed) && read.lead >= kOCRBSureLead) ++sureMisreads;
    if (printed >= '0' && printed <= '9') continue;
    ++letterCells;
    if (kAlphabet[static_cast<std::size_t>(read.bestLetter)] != printed && read.letterLead >= kOCRBSureLetterLead) {
      ++sureLetterMisreads;
    }
  }
  std::cerr << "glyph classifier: " << sureMisreads << " held-out cells misread surely, " << sureLetterMisreads
            << " of " << letterCells << " letters and fillers read surely as another letter\n";
  if (heldOutErrors * 20 > heldOut.samples.rows) {
    std::cerr << "the classifier misreads more than 5 % of the held-out cells\n";
    return 1;
  }

  std::ofstream out(argv[3]);
  out.precision(7);
  out << std::scientific;
  auto writeFloats = [&](const float* row, int count) {
    for (int p = 0; p < count; ++p) {
      out << ' ' << row[p] << "f,";
      if (p % 8 == 7) out << "\n   ";
    }
  };
  out << "// Generated at build time by ostrel_make_ocrb_glyphs from the OCR-B fonts. Do not edit.\n"
      << "#include \"platform/vision/OCRBGlyphTemplates.hpp\"\n\n"
      << "namespace ostrel::platform {\n\n"
      << "const double kOCRBPitchPerHeight = " << pitchPerHeight << ";\n\n"
      << "const char kOCRBGlyphAlphabet[kOCRBGlyphCount + 1] = \"" << kAlphabet << "\";\n\n"
      << "const float kOCRBGlyphTemplates[kOCRBGlyphCount][kGlyphCellPixels] = {\n";
  for (int g = 0; g < classes; ++g) {
    cv::Mat mean = means.row(g).colRange(0, kGlyphCellPixels).clone();
    mean -= cv::mean(mean)[0];
    mean /= std::max(1e-9, cv::norm(mean));
    out << "  {  // '" << kAlphabet[static_cast<std::size_t>(g)] << "', "
        << counts[static_cast<std::size_t>(g)] << " samples\n   ";
    cv::Mat template32;
    mean.convertTo(template32, CV_32F);
    writeFloats(template32.ptr<float>(0), kGlyphCellPixels);
    out << "},\n";
  }
  auto writeRows = [&](const cv::Mat& rows) {
    for (int r = 0; r < rows.rows; ++r) {
      out << "  {";
      writeFloats(rows.ptr<float>(r), rows.cols);
      out << "},\n";
    }
  };
  auto writeNetwork = [&](const Network& net, const char* name) {
    out << "};\n\nconst float kOCRB" << name << "HiddenWeights[kGlyphNetworkInputs][kOCRBGlyphHiddenUnits] = {\n";
    writeRows(net.w1);
    out << "};\n\nconst float kOCRB" << name << "HiddenBias[kOCRBGlyphHiddenUnits] = {\n   ";
    writeFloats(net.b1.ptr<float>(0), net.b1.cols);
    out << "};\n\nconst float kOCRB" << name << "OutputWeights[kOCRBGlyphHiddenUnits][kOCRBGlyphCount] = {\n";
    writeRows(net.w2);
    out << "};\n\nconst float kOCRB" << name << "OutputBias[kOCRBGlyphCount] = {\n   ";
    writeFloats(net.b2.ptr<float>(0), net.b2.cols);
  };
  writeNetwork(network, "Glyph");
  writeNetwork(inkNetwork, "Ink");
  out << "};\n\n}  // namespace ostrel::platform\n";
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
