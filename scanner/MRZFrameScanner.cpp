#include "scanner/MRZFrameScanner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Debug.hpp"
#include "platform/media/ExifOrientation.hpp"
#include "platform/media/Image.hpp"
#include "platform/vision/ImageRequestHandler.hpp"
#include "platform/vision/OCRBGlyphTemplates.hpp"
#include "scan/MRZCharacters.hpp"
#include "scan/MRZCode.hpp"
#include "scan/MRZResult.hpp"
#include "scanner/MRZFrameLineReads.hpp"

namespace ostrel {

using namespace ostrel::platform;
using namespace ostrel::framescan;

namespace {

// The frames a zone must be read in: a text seen in n frames counts n - 1.
constexpr std::int64_t kFrameScannerStableCount = 10;

// A recogniser's box kept inside the region it was read in (0...1 both ways); nothing for a box
// that is not a finite rectangle or lies wholly outside.
std::optional<Rect> lineBoxInsideRegion(const Rect& box) {
  auto finite = [](double value) { return std::isfinite(value); };
  if (!finite(box.minX()) || !finite(box.minY()) || !finite(box.width()) || !finite(box.height()))
    return std::nullopt;
  const double x0 = std::clamp(std::min(box.minX(), box.maxX()), 0.0, 1.0);
  const double x1 = std::clamp(std::max(box.minX(), box.maxX()), 0.0, 1.0);
  const double y0 = std::clamp(std::min(box.minY(), box.maxY()), 0.0, 1.0);
  const double y1 = std::clamp(std::max(box.minY(), box.maxY()), 0.0, 1.0);
  if (!finite(x1 - x0) || !finite(y1 - y0)) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The frames whose own reads of the number are kept.
constexpr std::size_t kNumbersKept = 30;

// The most frames reading a digit, per frame reading the letter whose number passes the check
// digit there, that still let those frames mend the digit into the letter.
constexpr long kLetterMendShare = 3;

// The share of the last frame's capital height below which the next frame looks for no text.
constexpr double kTextHeightKept = 0.75;

}  // namespace

MRZFrameScanner::MRZFrameScanner(const Rect& regionOfInterest)
    : regionOfInterest_(regionOfInterest),
      request_(std::make_shared<RecognizeTextRequest>()),
      finder_(std::make_shared<MRZLineFinder>()),
      tracker_(finder_, mrzVoteKey) {}

void MRZFrameScanner::setRegionOfInterest(const Rect& regionOfInterest) {
  // The last frame's print is measured against the region it was read in (the screen sets the
  // region before every frame, mostly to the same).
  if (regionOfInterest == regionOfInterest_) return;
  regionOfInterest_ = regionOfInterest;
  zoneCharacterWidth_ = 0;
}

std::optional<std::string> MRZFrameScanner::push(const PixelBufferPtr& frame, int exifOrientation) {
  if (!frame) return std::nullopt;
  request_->recognitionLevel = RecognizeTextRequest::RecognitionLevel::fast;
  request_->usesLanguageCorrection = false;
  request_->regionOfInterest = regionOfInterest_;
  request_->minimumTextHeight = static_cast<float>(leastTextHeight(*frame, exifOrientation));
  try {
    ImageRequestHandler(frame, exifOrientation).perform({request_});
  } catch (const std::exception& error) {
    // The frame is lost; the next one is read as usual.
    debugLog(std::string("MRZFrameScanner: text recognition failed: ") + error.what());
    zoneCharacterWidth_ = 0;
    return std::nullopt;
  }
  return pushObservations(request_->results());
}

std::optional<std::string> MRZFrameScanner::pushObservations(const std::vector<ObservationPtr>& results) {
  // The next frame looks for print as small as this one's zone lines, found below; a frame that
  // read none of them (the document moved away, or was held further off) leaves it free to look
  // for print of any height.
  zoneCharacterWidth_ = 0;
  // A frame without lines, or with results that are not text, says nothing about the zone.
  if (results.empty()) return std::nullopt;
  std::vector<std::shared_ptr<RecognizedTextObservation>> observations;
  observations.reserve(results.size());
  for (const auto& result : results) {
    auto observation = std::dynamic_pointer_cast<RecognizedTextObservation>(result);
    if (!observation) return std::nullopt;
    observations.push_back(std::move(observation));
  }

  // Each observation's text as a zone line; nothing for one without text. A line read in part is
  // completed from the frames that read the rest of it (nothing while some place was never read),
  // and the places the frames clearly agree on are read as they read them; `frameReads` keeps
  // what this frame read itself.
  std::vector<std::optional<std::string>> frameLines;
  std::vector<ZoneLineRead> frameReads;
  for (const auto& observation : observations) {
    const auto candidates = observation->topCandidates(1);
    ZoneLineRead read;
    std::optional<std::string> line;
    if (!candidates.empty()) {
      read = zoneLineOf(candidates.front(), merger_);
      if (isLineWidth(read.text.size())) {
        fillAfterName(read);
        fillAfterOptionalData(read);
        line = merger_.merge(read.text);
      }
      if (!line) {
        // Until then it is read as any row is, without its blanks.
        line = read.text;
        std::erase(*line, MRZLineMerger::kBlank);
      }
    }
    frameLines.push_back(std::move(line));
    frameReads.push_back(std::move(read));
  }
  // This frame's read of an assembled zone's line, by index; nothing for a line it did not read
  // (the finder kept it from an earlier frame).
  auto frameIndexOf = [&frameLines](const std::string& line) -> std::optional<std::size_t> {
    const auto found = std::find(frameLines.begin(), frameLines.end(), line);
    if (found == frameLines.end()) return std::nullopt;
    return static_cast<std::size_t>(found - frameLines.begin());
  };
  // The places of a zone that the frames read alike, as `mrzNumberSettledByCheckDigit` takes them:
  // the check digit does not turn an O or 0 that the frames clearly read.
  auto settledPlaces = [this](const std::string& zone) {
    std::string kept;
    for (const std::string& line : mrzZoneLines(zone)) {
      if (!kept.empty()) kept += '\n';
      const std::string settled = merger_.settledPlaces(line);
      kept += settled.size() == line.size() ? settled
                                            : std::string(line.size(), MRZLineMerger::kBlank);
    }
    return kept;
  };
  // The finder fills a zone's missing lines from earlier frames, and the merger reads a line's
  // places as the earlier frames did. Those were voted for by the frames that read them: at the
  // places no check digit covers, a frame votes only for what it read itself (`kNotRead` where it
  // did not read the line, `kHidden` where its read of the line left the place blank, a `guess`
  // where it was unsure), read as the parse would read it. Otherwise one frame's misread name or
  // nationality would be counted again by every frame after it. Where only a letter or the filler
  // can stand, it votes for the likeliest of those: a glyph read as 0 there is an O only if it
  // looks more like an O than like a D, a G or a U.
  // The same holds where a check digit stands over the place but cannot tell this frame's read
  // from the zone's: characters whose values it weighs alike (an S and an 8, a G and a 6, a K or
  // a U and the filler), the same character guessed among them. There the merger's read of most
  // earlier frames would otherwise be voted for by every frame, and a look-alike two thirds of
  // them misread would be taken.
  auto ownReadsWhereNoCheckDigitTells = [&](const std::string& assembled, std::string zone) {
    const std::string checked = mrzCheckedPart(zone);
    if (checked == zone || assembled.size() != zone.size()) return zone;
    std::vector<const ZoneLineRead*> reads;
    for (const std::string& line : mrzZoneLines(assembled)) {
      const auto index = frameIndexOf(line);
      reads.push_back(index ? &frameReads[*index] : nullptr);
    }
    const std::string own = ownReadsOf(assembled, reads);
    for (std::size_t i = 0; i < zone.size(); ++i) {
      if (checked[i] == '.') zone[i] = own[i];
      else if (mrzCheckedValueOf(StringTracker::unguessed(own[i])) == mrzCheckedValueOf(zone[i])) zone[i] = own[i];
    }
    return zone;
  };

  std::vector<LineBox> boxes;
  const std::uint64_t assembledBefore = finder_->linesAssembled();
  std::string lastZone;
  for (std::size_t index = 0; index < observations.size(); ++index) {
    if (!frameLines[index]) continue;
    const auto& observation = observations[index];
    const auto zone = finder_->findMRZLines(*frameLines[index]);
    const bool inZone = zone && *zone != "nil";
    if (inZone) lastZone = *zone;
    // The narrowest character of this frame's zone lines (see `leastTextHeight`).
    const std::size_t length = frameReads[index].text.size();
    if (inZone && isLineWidth(length) && observation->boundingBox.size.width > 0) {
      const double characterWidth = observation->boundingBox.size.width / double(length);
      if (zoneCharacterWidth_ == 0 || characterWidth < zoneCharacterWidth_) zoneCharacterWidth_ = characterWidth;
    }
    if (const auto box = lineBoxInsideRegion(observation->boundingBox)) boxes.push_back({*box, inZone});
  }
  lastBoxes_ = std::move(boxes);
  // A frame votes once, for the zone as its lines left it: the one assembled from the most of
  // its own lines. Its first line alone completes a zone with the lines kept from an earlier
  // frame; that zone is not counted as well, or one frame would vote for the earlier frame's
  // read of the other lines and for its own. The finder hands back its last zone for any line
  // once it has one; a frame none of whose lines took part in a zone did not see it, and votes
  // for nothing. The zone is voted for as the parse would read it; only the number, whose
  // letters and digits are both its own, keeps what the check digit allows. The number is mended
  // from other frames' reads before this frame's own reads, guesses among them, are put in.
  std::vector<std::string> zones;
  if (!lastZone.empty() && finder_->linesAssembled() != assembledBefore) {
    const std::string settledNumber =
        mrzNumberSettledByCheckDigit(mrzFillersSettledByCheckDigits(lastZone), settledPlaces(lastZone));
    zones.push_back(ownReadsWhereNoCheckDigitTells(
        lastZone, numberMendedByOtherFrames(mrzDigitsWhereOnlyDigitsStand(mrzLettersWhereNoDigitStands(settledNumber)))));
  }
  if (!zones.empty()) {
    // The number as this frame read it itself, where it read the number whole and that passes the
    // check digit: two misreads can pass it together (a 0 read as O and a 1 read as J), and
    // the merger then reads the number as most frames did, for every frame. Only a frame whose
    // zone passes it speaks against another number; any may mend a number that fails it.
    OwnNumber own;
    if (const auto lines = mrzZoneLines(lastZone); lines.size() >= 2) {
      const std::size_t line = lines.size() == 3 ? 0 : 1;
      const auto index = frameIndexOf(lines[line]);
      if (index && frameReads[*index].text.size() == lines[line].size()) {
        std::string zone = lastZone;
        zone.replace(line == 0 ? 0 : lines[0].size() + 1, lines[line].size(), frameReads[*index].text);
        // Nothing where the frame left a blank in it.
        own.text = mrzPassingNumber(zone);
        own.read = mrzNumberAsRead(zone);
        if (!mrzNumberKey(lastZone).empty()) own.key = mrzNumberKey(zone);
      }
    }
    ownNumbers_.push_back(own);
    if (ownNumbers_.size() > kNumbersKept) ownNumbers_.pop_front();
  }
  {
    // What this frame read of rows that may be zone lines, kept for `settledByItsVotes`.
    FrameLines frame{!zones.empty(), {}};
    for (const ZoneLineRead& read : frameReads) {
      const std::size_t length = read.text.size();
      const bool nearALine = std::any_of(std::begin(kLineWidths), std::end(kLineWidths), [&](std::size_t width) {
        return length <= width && length + kLostPositions >= width;
      });
      if (nearALine) frame.reads.push_back(read);
    }
    recentFrames_.push_back(std::move(frame));
    if (recentFrames_.size() > kNumbersKept) recentFrames_.pop_front();
  }
  tracker_.logFrame(zones);
  if (tracker_.bestCount() < kFrameScannerStableCount) return std::nullopt;
  const std::string text = tracker_.bestString();
  // The number, like the names, must be what five sixths of the frames read: frames that read
  // another number that passes the check digit hold it back until later frames outweigh them
  // or they are forgotten.
  const std::string accepted = mrzNumberKey(text);
  const auto others = std::count_if(ownNumbers_.begin(), ownNumbers_.end(), [&](const OwnNumber& own) {
    return !own.key.empty() && own.key != accepted;
  });
  const auto agreeing = std::count_if(ownNumbers_.begin(), ownNumbers_.end(),
                                      [&](const OwnNumber& own) { return own.key == accepted; });
  if (5 * others > agreeing) return std::nullopt;
  if (!settledByItsVotes(text)) return std::nullopt;
  // Accepted or not, the zone is counted afresh from here: one that does not parse is read again.
  tracker_.reset(text);
  ownNumbers_.clear();
  recentFrames_.clear();
  if (!givesChipKey(text)) return std::nullopt;
  return text;
}

std::string MRZFrameScanner::numberMendedByOtherFrames(const std::string& zone) const {
  // Most frames' numbers pass as read: nothing to look for.
  if (!mrzPassingNumber(zone).empty()) return zone;
  // Read so by two frames at the least, and the only such number: one frame's two misreads can
  // pass the check digit together.
  const std::string* by = nullptr;
  int frames = 0;
  for (const OwnNumber& own : ownNumbers_) {
    if (own.text.empty() || mrzNumberMendedBy(zone, own.text) == zone) continue;
    if (by && *by != own.text) return zone;
    by = &own.text;
    ++frames;
  }
  if (!by || frames < 2) return zone;
  const std::string mended = mrzNumberMendedBy(zone, *by);
  // A digit most frames read is not turned into a letter by a few: a number is mostly digits,
  // and when the frames that read a digit there far outnumber those that read the letter, a
  // printed number whose check digit is wrong is likelier than a letter misread so often (a 0
  // of such a number that a few frames read as O would otherwise pass it).
  const std::string read = mrzNumberAsRead(zone), passing = mrzNumberAsRead(mended);
  for (std::size_t i = 0; i < read.size() && i < passing.size(); ++i) {
    using mrz_detail::isAsciiDigit;
    if (read[i] == passing[i] || !isAsciiDigit(read[i]) || isAsciiDigit(passing[i])) continue;
    const auto digitReads = std::count_if(ownNumbers_.begin(), ownNumbers_.end(), [&](const OwnNumber& own) {
      return own.read.size() == read.size() && own.read[i] == read[i];
    });
    if (kLetterMendShare * frames < digitReads) return zone;
  }
  return mended;
}

bool MRZFrameScanner::settledByItsVotes(const std::string& zone) const {
  // The tracker keeps the text it last settled on until a zone is seen more often; the frames
  // since may have unsettled it (later frames read a name otherwise). Only a text the zone's
  // votes settle on now is taken.
  std::vector<std::string> votes = tracker_.votesFor(zone);
  if (mrzCharacterMajority(votes) != zone) return false;
  // A frame that read every line of the zone but made none with them (the zone was not yet
  // assembled, and its read of the number had lost its first glyph) saw the zone as well: it
  // votes on the names as the frames that made the zone do. Otherwise the frames that made it
  // may repeat a look-alike misread of a name (an I read as T) that the frames before them read
  // right.
  const std::string checked = mrzCheckedPart(zone);
  if (checked.size() != zone.size() || checked == zone) return true;
  const std::string key = mrzVoteKey(zone);
  const std::vector<std::string> lines = mrzZoneLines(zone);
  // `read` as the zone's line `lineIndex`: as it stands when it is a line's width, or with blanks
  // for its lost first or last places (whichever fits) when a little short of it. It must have
  // read two thirds of the line, agree with the zone at every checked place it read (as the vote's
  // key tells characters apart) and at 19 in 20 of all the places it read, letters read as
  // letters where only they stand.
  auto readAs = [&](const ZoneLineRead& read, std::size_t lineIndex) -> std::optional<ZoneLineRead> {
    const std::string& line = lines[lineIndex];
    std::size_t lineStart = 0;
    for (std::size_t k = 0; k < lineIndex; ++k) lineStart += lines[k].size() + 1;
    const std::size_t length = read.text.size();
    if (length > line.size() || length + kLostPositions < line.size()) return std::nullopt;
    const std::size_t lost = line.size() - length;
    std::optional<ZoneLineRead> best;
    std::size_t bestAgreeing = 0;
    std::vector<std::size_t> placings = {0};
    if (lost > 0) placings.push_back(length);
    for (const std::size_t at : placings) {
      const bool tellsLetters = read.letters.size() == length;
      ZoneLineRead placed = read;
      insertLostPlaces(placed, at, lost);
      std::string asZone = zone;
      asZone.replace(lineStart, line.size(), placed.text);
      const std::string readKey = mrzVoteKey(asZone);
      std::size_t readPlaces = 0, agreeing = 0;
      bool checkedAgree = readKey.size() == key.size();
      for (std::size_t i = 0; i < line.size() && checkedAgree; ++i) {
        if (placed.text[i] == MRZLineMerger::kBlank) continue;
        ++readPlaces;
        if (checked[lineStart + i] != '.') {
          checkedAgree = readKey[lineStart + i] == key[lineStart + i];
          agreeing += checkedAgree;
        } else {
          agreeing += placed.text[i] == line[i] || (tellsLetters && placed.letters[i] == line[i]);
        }
      }
      if (!checkedAgree || 3 * readPlaces < 2 * line.size() || 20 * agreeing < 19 * readPlaces) continue;
      if (!best || agreeing > bestAgreeing) best = std::move(placed), bestAgreeing = agreeing;
    }
    return best;
  };
  const std::size_t voters = votes.size();
  for (const FrameLines& frame : recentFrames_) {
    if (frame.voted) continue;
    std::vector<ZoneLineRead> reads;
    for (std::size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
      for (const ZoneLineRead& read : frame.reads) {
        if (auto placed = readAs(read, lineIndex)) {
          reads.push_back(std::move(*placed));
          break;
        }
      }
      if (reads.size() != lineIndex + 1) break;
    }
    if (reads.size() != lines.size()) continue;
    std::vector<const ZoneLineRead*> pointers;
    for (const ZoneLineRead& read : reads) pointers.push_back(&read);
    std::string own = ownReadsOf(zone, pointers);
    // The checked places are the voters' own to settle.
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (checked[i] != '.' && zone[i] != '\n') own[i] = StringTracker::kNotRead;
    }
    votes.push_back(std::move(own));
  }
  if (votes.size() == voters) return true;
  const std::string majority = mrzCharacterMajority(votes);
  if (majority.size() != zone.size()) return false;
  for (std::size_t i = 0; i < zone.size(); ++i) {
    if (checked[i] == '.' && majority[i] != zone[i]) return false;
  }
  return true;
}

void MRZFrameScanner::reset() {
  ownNumbers_.clear();
  recentFrames_.clear();
  finder_->reset();
  merger_.reset();
  tracker_ = StringTracker(finder_, mrzVoteKey);
  lastBoxes_.reset();
  zoneCharacterWidth_ = 0;
}

double MRZFrameScanner::leastTextHeight(const PixelBuffer& frame, int exifOrientation) const {
  if (!(zoneCharacterWidth_ > 0)) return 0;
  const bool turned = orientationSwapsAxes(imageOrientationFromExif(exifOrientation));
  const double uprightWidth = turned ? frame.height() : frame.width();
  const double uprightHeight = turned ? frame.width() : frame.height();
  const double regionWidth = regionOfInterest_.size.width * uprightWidth;
  const double regionHeight = regionOfInterest_.size.height * uprightHeight;
  if (!(regionWidth > 0) || !(regionHeight > 0)) return 0;
  const double capitalHeight = zoneCharacterWidth_ * regionWidth / kOCRBPitchPerHeight;
  return kTextHeightKept * capitalHeight / regionHeight;
}

bool MRZFrameScanner::givesChipKey(const std::string& zone) {
  const auto formatter = makeMRZDateFormatter();
  const auto parsed = parseMRZ(mrzZoneLines(zone), true, *formatter);
  // A number made only of fillers parses as "": no chip key can be made of it.
  return parsed && parsed->documentNumber && !parsed->documentNumber->empty() && parsed->birthdate &&
         parsed->expiryDate;
}

}  // namespace ostrel
