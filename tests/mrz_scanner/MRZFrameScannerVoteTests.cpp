// The per-frame zone reader's vote over the frames, with the scripted recogniser: misreads spread
// over the frames, numbers read two ways, names the frames stop agreeing on, guesses and letter
// reads.

#include "tests/mrz_scanner/FrameScannerTestSupport.hpp"

namespace ostrel::scanner_test {
namespace {

// Small, blurred print is misread at a place or two in every frame, each frame at others: no
// two frames read the document number alike, so no zone is read the same in ten frames. The
// places the frames clearly agree on are read as they read them, and the zone is accepted
// once ten frames have read it so. The names, which no check digit covers, are voted for only
// with what each frame read itself.
TEST_F(MRZFrameScannerTest, EachFramesOwnMisreadIsOutvotedByTheOthers) {
  const auto zone = samplePerson().td3Zone();
  MRZFrameScanner scanner(testing::portraitRegionOfInterest());
  const auto buffer = cardBuffer();
  // A different wrong character: each one fails the number's check digit (a change of one
  // in a character's value, times a weight of 7, 3 or 1).
  auto unlike = [](char c) -> char {
    if (c >= '0' && c <= '9') return c == '9' ? '0' : static_cast<char>(c + 1);
    return c == 'Z' ? 'Y' : static_cast<char>(c + 1);
  };
  std::vector<int> completedAt;
  for (int frame = 1; frame <= 30 && completedAt.empty(); ++frame) {
    auto read = zone;
    char& place = read[1][static_cast<std::size_t>(frame % 9)];
    place = unlike(place);
    recognizer->queueLines(linesOf(read));
    if (const auto text = scanner.push(buffer, 6)) {
      EXPECT_EQ(*text, zoneText(zone)) << frame;
      completedAt.push_back(frame);
    }
  }
  // From the third frame on, each place misread was read right by the two frames before.
  EXPECT_EQ(completedAt, (std::vector<int>{13}));

  // The surname misread in the first four frames: for two frames after, the line is read as
  // those four read it. Each frame still votes only for what it read itself there, so the name
  // settles once five sixths of the frames have read it right, and not as misread in frame 11.
  scanner.reset();
  auto misread = zone;
  misread[0][5] = misread[0][5] == 'Q' ? 'R' : 'Q';
  completedAt.clear();
  for (int frame = 1; frame <= 30 && completedAt.empty(); ++frame) {
    recognizer->queueLines(linesOf(frame <= 4 ? misread : zone));
    if (const auto text = scanner.push(buffer, 6)) {
      EXPECT_EQ(*text, zoneText(zone)) << frame;
      completedAt.push_back(frame);
    }
  }
  EXPECT_EQ(completedAt, (std::vector<int>{24}));

  // Glare over the number: every other frame reads its 6 as O. The check digit then fails, and
  // turning the 0 two places on into an O would pass it; but every frame read that 0, so the
  // O-frames' number is not made up so: it is read as the other frames read it.
  scanner.reset();
  auto fields = samplePerson().passportFields();
  fields.documentNumber = "NN6401928";
  const auto numbered = testing::td3Zone(fields);
  auto sixAsO = numbered;
  sixAsO[1][2] = 'O';
  completedAt.clear();
  for (int frame = 1; frame <= 30; ++frame) {
    recognizer->queueLines(linesOf(frame % 2 == 1 ? sixAsO : numbered));
    if (const auto text = scanner.push(buffer, 6)) {
      EXPECT_EQ(*text, zoneText(numbered)) << frame;
      completedAt.push_back(frame);
    }
  }
  EXPECT_EQ(completedAt, (std::vector<int>{13, 25}))
      << "the eleventh frame from the second that read the 6: from then on, the O-frames' number is "
         "mended by those before that read the 6 (the vote starts afresh once it took the zone)";
}

// Frames that read every line of a zone but made none with it (the number's first glyph lost,
// before any frame had read it whole) vote on its names as its own voters do: the frames after
// them cannot outvote what they read by repeating a misread of their own, and where they read
// the same the zone is taken as soon as without them.
TEST_F(MRZFrameScannerTest, FramesThatMadeNoZoneVoteOnItsNames) {
  const auto zone = samplePerson().td3Zone();
  auto numberCut = zone;
  numberCut[1].erase(0, 1);
  auto misread = zone;
  misread[0][5] = misread[0][5] == 'Q' ? 'R' : 'Q';
  for (const bool laterMisread : {true, false}) {
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto& later = laterMisread ? misread : zone;
    const auto taken = framesTaking(scanner, zone, 1, 30, [&](int frame) { return frame <= 6 ? numberCut : later; });
    // Read right, the zone is taken at its eleventh frame and again eleven frames on.
    const std::vector<int> expected = laterMisread ? std::vector<int>{} : std::vector<int>{17, 28};
    EXPECT_EQ(taken, expected) << laterMisread;
  }
}

// Glare takes the left stem of the nationality's U in every fourth frame, which reads it as J:
// "JSA" is no state's code, and those frames have no say on it, where before the U was read by
// too few of the frames to be taken. A misread that is a state's code ("UGA") still holds the
// zone back.
TEST_F(MRZFrameScannerTest, ANationalityReadAsNoStatesCodeHasNoSay) {
  auto fields = samplePerson().passportFields();
  fields.nationality = "USA";
  const auto zone = testing::td3Zone(fields);
  for (const char* misread : {"JSA", "UGA"}) {
    auto read = zone;
    read[1].replace(10, 3, misread);
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto taken = framesTaking(scanner, zone, 1, 30, [&](int frame) { return frame % 4 == 2 ? read : zone; });
    const std::vector<int> expected = misread[0] == 'J' ? std::vector<int>{11, 22} : std::vector<int>{};
    EXPECT_EQ(taken, expected) << misread;
  }
}

// A 0 read as O and a 1 read as J together pass the number's check digit (24 * 3 + 18 = 90): a
// card's frames split between the two numbers vote for two zones. Neither is taken while more
// than a sixth of the frames read the other, where the misread one had ten frames first; one
// frame in twelve reading the other number does not hold the zone back.
TEST_F(MRZFrameScannerTest, ANumberOtherFramesReadOtherwiseIsNotTaken) {
  const std::vector<std::string> card = {"I<TURH01748Z462L754569806BA<<<", "8002033X3501243CHLL13K1<<<<<<8",
                                         "AL<HASHIMI<<OLGA<<<<<<<<<<<<<<"};
  auto misread = card;
  misread[0].replace(6, 2, "OJ");
  MRZFrameScanner scanner(testing::portraitRegionOfInterest());
  const auto buffer = cardBuffer();
  for (const int misreadEvery : {3, 12}) {
    scanner.reset();
    std::vector<int> completedAt;
    for (int frame = 1; frame <= 30 && completedAt.empty(); ++frame) {
      const bool right = misreadEvery == 3 ? frame % 3 == 0 : frame % 12 != 5;
      recognizer->queueLines(linesOf(right ? card : misread));
      if (const auto text = scanner.push(buffer, 6)) {
        EXPECT_EQ(*text, zoneText(card)) << frame;
        completedAt.push_back(frame);
      }
    }
    EXPECT_EQ(completedAt, misreadEvery == 3 ? std::vector<int>{} : std::vector<int>{11}) << misreadEvery;
  }
}

// An F whose foot glare lengthens is read as an E in most frames: the number then fails its
// check digit, and those frames vote for a zone that can never be taken. Frames that read the
// number whole and passing it, two at the least, mend the others' read at the one place where
// they differ; not where one frame alone read it so, nor where two passing numbers would mend it
// (F and P weigh alike for the check digit). The line as the frames before read it is what the
// two F-frames' own zones hold, so the zone is taken at the eleventh frame from the third.
TEST_F(MRZFrameScannerTest, ANumberFailingItsCheckDigitAtOnePlaceIsReadAsOtherFramesPassedIt) {
  const std::vector<std::string> card = {"IDBELF51598<<<1<<<<<<<<<<<<<<<", "8309271F2804176BEL<<<<<<<<<<<2",
                                         "LINDQVIST<<EVA<<<<<<<<<<<<<<<<"};
  auto readAs = [&](char c) {
    auto read = card;
    read[0][5] = c;
    return read;
  };
  const struct {
    const char* what;
    const char* reads;  // per frame from the first: the number's first glyph
    std::vector<int> taken;
  } cases[] = {
      {"two frames read F", "EEEEFFEEEEEEEEEEEEEEEEEEEEEEEE", {17}},
      {"one frame reads F", "EEEEFEEEEEEEEEEEEEEEEEEEEEEEEE", {}},
      {"F and P", "EEEEFFPPEEEEEEEEEEEEEEEEEEEEEE", {}},
      {"F throughout", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", {11, 22}},
  };
  for (const auto& c : cases) {
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto taken = framesTaking(scanner, card, 1, 30, [&](int frame) { return readAs(c.reads[frame - 1]); });
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

// A digit most frames read is not turned into a letter by a few. The card's number is printed
// with a 5 where its check digit was made for an 8: most frames read the 5, and the number
// fails; a few read it as S, which weighs as the 8 does and passes it. Two such frames among
// many do not mend the others (the card is refused), while a third of the frames reading the S
// do (a letter most frames misread as a digit), and so do frames that all read it.
TEST_F(MRZFrameScannerTest, ADigitMostFramesReadIsNotMendedIntoALetterByAFew) {
  const std::vector<std::string> card = {"IDBELF5159S<<<1<<<<<<<<<<<<<<<", "8309271F2804176BEL<<<<<<<<<<<2",
                                         "LINDQVIST<<EVA<<<<<<<<<<<<<<<<"};
  const struct {
    const char* what;
    const char* reads;  // per frame from the first: the number's sixth glyph
    std::vector<int> taken;
  } cases[] = {
      {"two frames read S", "5555SS555555555555555555555555", {}},
      {"a third of the frames read S", "55S55S55S55S55S55S55S55S55S55S", {17}},
      {"S throughout", "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", {11, 22}},
  };
  for (const auto& c : cases) {
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto taken = framesTaking(scanner, card, 1, 30, [&](int frame) {
      auto read = card;
      read[0][10] = c.reads[frame - 1];
      return read;
    });
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

// A check digit weighs some look-alikes alike: a D as an X, an S as an 8, a K as the filler. A
// place it covers is still read as most frames read it, but a misread of it into such a
// look-alike must be outvoted as a name's is, by five sixths of the frames: two thirds of them
// reading the number's D as X, or a filler of a card's optional data as K (a fine line of the
// card's print through it), hold the zone back instead of having it taken so. One frame in twelve
// reading it so does not.
TEST_F(MRZFrameScannerTest, ALookAlikeTheCheckDigitWeighsAlikeIsVotedForFrameByFrame) {
  auto fields = samplePerson().cardFields();
  fields.documentNumber = "DB5522070";
  fields.optionalData = "<<<<<<<<<<<<<<<";
  const auto card = testing::td1Zone(fields);
  const struct {
    const char* what;
    std::size_t place;  // on the first line
    char misread;
    int every;  // one frame in `every` reads it right, or misreads it
    std::vector<int> taken;
  } cases[] = {
      {"D as X in two thirds", 5, 'X', 3, {}},
      {"filler as K in two thirds", 22, 'K', 3, {}},
      {"D as X in one frame in twelve", 5, 'X', -12, {11, 22}},
      {"filler as K in one frame in twelve", 22, 'K', -12, {11, 22}},
  };
  for (const auto& c : cases) {
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto taken = framesTaking(scanner, card, 1, 30, [&](int frame) {
      const bool right = c.every > 0 ? frame % c.every == 0 : frame % -c.every != 5;
      auto read = card;
      if (!right) read[0][c.place] = c.misread;
      return read;
    });
    EXPECT_EQ(taken, c.taken) << c.what;
  }
  // Unsure of the glyph: the filler guessed as K in two thirds of the frames, as the filler in the
  // rest. The check digit settles a guess only where every frame read the place alike.
  for (const bool splitGuesses : {true, false}) {
    MRZFrameScanner scanner(testing::portraitRegionOfInterest());
    const auto buffer = cardBuffer();
    std::vector<int> taken;
    for (int frame = 1; frame <= 30 && taken.empty(); ++frame) {
      auto read = card;
      if (splitGuesses && frame % 3 != 0) read[0][22] = 'K';
      auto lines = linesOf(read);
      for (auto& line : lines) line.unsure.assign(line.string.size(), false);
      lines[0].unsure[22] = true;
      recognizer->queueLines(lines);
      if (const auto text = scanner.push(buffer, 6)) {
        EXPECT_EQ(*text, zoneText(card)) << frame;
        taken.push_back(frame);
      }
    }
    EXPECT_EQ(taken, splitGuesses ? std::vector<int>{} : std::vector<int>{11}) << splitGuesses;
  }
}

// The number held back by frames that read another one while the frames change their read of
// a name: the name the first frames settled on is no longer what the frames read, and the zone
// waits until the name is settled again.
TEST_F(MRZFrameScannerTest, ANameTheFramesNoLongerSettleOnIsNotTaken) {
  const std::vector<std::string> card = {"I<TURH01748Z462L754569806BA<<<", "8002033X3501243CHLL13K1<<<<<<8",
                                         "AL<HASHIMI<<OLGA<<<<<<<<<<<<<<"};
  auto otherNumber = card;
  otherNumber[0].replace(6, 2, "OJ");  // passes the check digit as well
  auto otherName = card;
  otherName[2][14] = 'C';  // OLGA read as OLCA
  MRZFrameScanner scanner(testing::portraitRegionOfInterest());
  const auto taken = framesTaking(scanner, card, 1, 45, [&](int frame) {
    return frame <= 5 ? otherNumber : frame <= 17 ? otherName : card;
  });
  // Twelve frames read OLCA and the thirteen after them OLGA by the time the number is no longer
  // held back (frame 30); five sixths of the zone's votes read OLGA from frame 42.
  const std::vector<int> expected = {42};
  EXPECT_EQ(taken, expected);
}

// The recogniser marks a glyph it read as a guess. The same print gives the same guess in every
// frame, so at a place no check digit covers a guess counts against the vote, however many
// frames agree on it, unless the place is in a state's code that ten frames read whole alike;
// where a check digit covers the place, it settles the guess.
TEST_F(MRZFrameScannerTest, AGuessIsTakenOnlyWhereACheckDigitCoversIt) {
  MRZFrameScanner scanner(testing::portraitRegionOfInterest());
  const auto buffer = cardBuffer();
  constexpr std::size_t kNoGuess = std::string::npos;
  struct Case {
    const char* what;
    std::size_t line, at;
    const char* issuingState;  // in place of the zone's own, where given
    bool completes;
  };
  const Case cases[] = {{"a letter of the surname", 0, 6, nullptr, false},
                        {"the issuing state, a state's code", 0, 3, nullptr, true},
                        {"an issuing state no state has", 0, 3, "QZX", false},
                        {"an issuing state no state has, read surely", 0, kNoGuess, "QZX", true},
                        {"a character of the document number", 1, 1, nullptr, true},
                        {"the birth date's check digit", 1, 19, nullptr, true}};
  for (const Case& c : cases) {
    auto zone = samplePerson().td3Zone();
    if (c.issuingState) zone[0].replace(2, 3, c.issuingState);
    // The zone's lines with the place `at` of line `line` read as a guess in every frame.
    auto lines = linesOf(zone);
    for (auto& read : lines) read.unsure.assign(read.string.size(), false);
    if (c.at != kNoGuess) lines[c.line].unsure[c.at] = true;
    scanner.reset();
    std::vector<int> completedAt;
    for (int frame = 1; frame <= 30 && completedAt.empty(); ++frame) {
      recognizer->queueLines(lines);
      if (const auto text = scanner.push(buffer, 6)) {
        EXPECT_EQ(*text, zoneText(zone)) << c.what;
        completedAt.push_back(frame);
      }
    }
    EXPECT_EQ(completedAt, c.completes ? std::vector<int>{11} : std::vector<int>{}) << c.what;
  }
}

// Where only a letter or the filler can stand, a frame votes for the recogniser's likeliest letter
// rather than for its digit read as a letter: a G read as 0 is not taken for an O when the
// recogniser's letters say G, and a glyph its letters cannot tell apart counts as a guess.
TEST_F(MRZFrameScannerTest, WhereOnlyLettersStandTheLikeliestLetterIsVotedFor) {
  const auto zone = samplePerson().td3Zone();
  ASSERT_EQ(zone[0].substr(5, 6), "NGUYEN");
  MRZFrameScanner scanner(testing::portraitRegionOfInterest());
  const auto buffer = cardBuffer();
  struct Case {
    const char* what;
    std::size_t line, at;
    char printed, read, letter;
    bool unsureLetter;
    bool completes;
  };
  const Case cases[] = {
      {"the surname's G read as 0, its letter G", 0, 6, 'G', '0', 'G', false, true},
      {"the surname's G read as 0, its letter a guess", 0, 6, 'G', '0', 'O', true, false},
      {"the nationality's N read as 0, its letter N", 1, 11, 'N', '0', 'N', false, true},
      // Where digits stand, the letters say nothing.
      {"the birth date's 9 read as 9, its letter a guess", 1, 13, '9', '9', 'S', true, true},
  };
  for (const Case& c : cases) {
    scanner.reset();
    auto lines = linesOf(zone);
    for (auto& read : lines) {
      read.unsure.assign(read.string.size(), false);
      read.letters = read.string;
      read.unsureLetters.assign(read.string.size(), false);
    }
    ASSERT_EQ(lines[c.line].string[c.at], c.printed) << c.what;
    lines[c.line].string[c.at] = c.read;
    lines[c.line].letters[c.at] = c.letter;
    lines[c.line].unsureLetters[c.at] = c.unsureLetter;
    std::vector<int> completedAt;
    for (int frame = 1; frame <= 30 && completedAt.empty(); ++frame) {
      recognizer->queueLines(lines);
      if (const auto text = scanner.push(buffer, 6)) {
        EXPECT_EQ(*text, zoneText(zone)) << c.what;
        completedAt.push_back(frame);
      }
    }
    EXPECT_EQ(completedAt, c.completes ? std::vector<int>{11} : std::vector<int>{}) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::scanner_test
