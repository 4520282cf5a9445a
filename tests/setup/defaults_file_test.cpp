/*
 * Checks the reading and rewriting of the defaults file, whose layout depends on values read
 * earlier in it. Most tests build a text from common parts, read it into a fresh RunState and
 * compare fields, or expect an InputError that names the file and line. Values the run state has
 * no place for travel beside it in DefaultsKept, and a rewrite needs both to give the file back.
 * The last tests work on real files, where permissions, comments and the old content must survive.
 */
#include "setup/defaults_file.hpp"

#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace korva {
namespace {

// Items 1-11 with the phase line and sky line given, then a grid and the ray
// statistics.
std::string defaults_text(const std::string& phase_lines, const std::string& sky_lines,
                          const std::string& grid_lines = " 2 0 10 90\n 4 45 135 225 315\n") {
  return "reef_run   \n"
         "A title\n"
         "aux text\n"
         " 3.0 30.0 0.1 0.15  ztop z2deep Rtop Rwall, a comment\n"
         " 1.0 0.0 5.0 90.0 180.0 1 5.0\n"
         "radiance\n" +
         phase_lines + " 5.0 550.0 " + sky_lines + grid_lines + " 1000 77 1e-6\nignored\n";
}

// Reads under a fixed name, so that messages can be compared in full, and lets an InputError pass
// to the caller. The kept values are copied out only after a successful read.
RunState read_text(const std::string& text, DefaultsKept* kept = nullptr) {
  std::istringstream in(text);
  FreeFormReader reader(in, "defaults_wall.txt");
  RunState s;
  DefaultsKept k = read_defaults(reader, s);
  if (kept != nullptr) *kept = k;
  return s;
}

TEST(DefaultsFile, ReadsEveryItem) {
  DefaultsKept kept;
  const RunState s =
      read_text(defaults_text(" 2 0.1 0.3\n 0.9\n", "1\n 10 20 0.5 0.3 1.0\n"), &kept);
  // The name is held at a fixed width of 32: 8 characters and 24 blanks. trimmed() gives the text
  // without the padding.
  EXPECT_EQ(s.ctitle.rootname.full(), "reef_run" + std::string(24, ' '));
  EXPECT_EQ(s.ctitle.title.trimmed(), "A title");
  EXPECT_EQ(s.cfiles.auxfile.trimmed(), "aux text");
  // The words after the four numbers on this line are a comment and do not disturb the items that
  // follow.
  EXPECT_EQ(s.ccoral.ztop, 3.0F);
  EXPECT_EQ(s.ccoral.Rwall, 0.15F);
  EXPECT_EQ(s.crdetect.phiD, 180.0F);
  EXPECT_EQ(s.crdetect.isensor, 1);
  EXPECT_EQ(s.crdetect.FOVhalf, 5.0F);
  EXPECT_EQ(s.crdetect.quantity.trimmed(), "radiance");
  EXPECT_EQ(s.citype.iphase, 2);
  EXPECT_EQ(s.criop.b, 0.3F);
  EXPECT_EQ(s.criop.g, 0.9F);
  EXPECT_EQ(s.cisurf.iskymodel, 1);
  EXPECT_EQ(s.crsurf.thetasun, 10.0F);
  EXPECT_EQ(kept.idealized_extra, 0.5F);  // the kept value of the idealized-sky line
  EXPECT_EQ(s.crsurf.Rsky, 0.3F);
  EXPECT_EQ(s.crsurf.Edtotl, 1.0F);
  EXPECT_EQ(s.cigrid.ntheta, 2);
  // Boundaries are counted from 1. Two theta bands need three boundaries, the last at 90, but four
  // phi sectors need just four, since the circle closes on itself.
  EXPECT_EQ(s.crgrid.thetabnd(3), 90.0F);
  EXPECT_EQ(s.cigrid.nphi, 4);
  EXPECT_EQ(s.crgrid.phibnd(4), 315.0F);
  EXPECT_EQ(s.citype.nRays, 1000);
  EXPECT_EQ(s.citype.iseed, 77);
  EXPECT_EQ(s.crtemp.epsRaywt, 1e-6F);
}

// The items present depend on the phase and sky codes. Reading one number or line too many or too
// few would shift what comes after, so the grid is checked as well as the conditional values.
TEST(DefaultsFile, ConditionalItemsFollowThePhaseAndSkyCodes) {
  // Petzold: no phase line; semi-empirical sky: three numbers.
  DefaultsKept kept;
  RunState s = read_text(defaults_text(" 3 0.1 0.3\n", "2\n 30 45 7.5\n"), &kept);
  EXPECT_EQ(s.crsurf.thetasun, 30.0F);
  EXPECT_EQ(kept.semi_empirical_extra, 7.5F);
  EXPECT_EQ(s.cigrid.nphi, 4);

  // Fournier-Forand: n and mu; computed Sun: six numbers.
  s = read_text(defaults_text(" 4 0.1 0.3\n 1.1 3.5\n", "3\n 1 60 -20 4 5 6\n"), &kept);
  EXPECT_EQ(s.criop.n, 1.1F);
  EXPECT_EQ(s.criop.mu, 3.5F);
  // Of the six numbers, the second and third go to the run state as latitude and longitude; the
  // first and the last three are kept aside for a rewrite.
  EXPECT_EQ(kept.computed_sun_lead, 1.0F);
  EXPECT_EQ(s.crsurf.latitude, 60.0F);
  EXPECT_EQ(s.crsurf.longitude, -20.0F);
  EXPECT_EQ(kept.computed_sun_tail, (std::array<float, 3>{4, 5, 6}));

  // Phase code 5 carries a text line; an unknown sky code has no sky line.
  s = read_text(defaults_text(" 5 0.1 0.3\nsome text\n", "7\n"), &kept);
  EXPECT_EQ(kept.phase5_text.trimmed(), "some text");
  // Had a sky line been expected after code 7, the theta line would have been taken for it and the
  // grid would be wrong.
  EXPECT_EQ(s.cigrid.ntheta, 2);
}

TEST(DefaultsFile, FournierForandParametersWithoutADistributionAreRejected) {
  for (const char* phase : {" 4 0.1 0.3\n 1.0 3.5\n", " 4 0.1 0.3\n 1.1 2.0\n"}) {
    try {
      read_text(defaults_text(phase, "2\n 0 0 0\n"));
      // Reached only when the text was accepted, which would otherwise pass unnoticed because no
      // exception means no check.
      ADD_FAILURE() << phase;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find("defaults_wall.txt, line 8: the Fournier-Forand"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(DefaultsFile, GridGroupsRunOverSeveralLines) {
  const RunState s = read_text(
      defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n",
                    " 10 0 5 15 25 35\n 45 55 65 75 85 90 comment\n 3 100\n 200\n 300\n"));
  // Ten bands take eleven boundaries, 5 on the first line and 6 on the second. Reading stops at
  // the eleventh, so the word after 90 is dropped and the phi count is taken from the next line.
  EXPECT_EQ(s.cigrid.ntheta, 10);
  EXPECT_EQ(s.crgrid.thetabnd(11), 90.0F);
  EXPECT_EQ(s.crgrid.phibnd(3), 300.0F);
  EXPECT_EQ(s.citype.nRays, 1000);
}

TEST(DefaultsFile, UnusableGridsAreRejectedNamingTheLine) {
  struct Case {
    std::string grid;
    std::string message;
  };
  const Case cases[] = {
      {" 31 0 90\n 1 0\n", "defaults_wall.txt, line 10: the number of sky theta bands is 31"},
      {" 2 0 10 80\n 1 0\n", "line 10: the last sky theta boundary is 80 degrees"},
      {" 2 0 10 95\n 1 0\n", "line 10: the last sky theta boundary is 95 degrees"},
      {" 2 0 30 20 90\n 1 0\n", "line 10: sky theta boundary 3 is 20 degrees, not above"},
      {" 2 0 10 90\n 3 100 300 200\n", "line 11: sky phi boundary 3 is 200 degrees, not above"},
      {" 2 0 10 90\n 2 0 360\n", "line 11: the sky phi boundaries span 360 degrees"},
      {" 2 0 10 90\n 0\n", "line 11: the number of sky phi sectors is 0"},
      {" 2 0 10 90\n 40 0\n", "line 11: the number of sky phi sectors is 40"},
  };
  for (const Case& c : cases) {
    try {
      read_text(defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n", c.grid));
      ADD_FAILURE() << "accepted " << c.grid;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Ties the example in the source tree to the reader: a change to its values has to be repeated
// here.
TEST(DefaultsFile, TheShippedExampleReads) {
  std::ifstream in(std::string(KORVA_SOURCE_DIR) + "/examples/wall/defaults_wall.txt");
  ASSERT_TRUE(in);
  FreeFormReader reader(in, "defaults_wall.txt");
  RunState s;
  read_defaults(reader, s);
  EXPECT_EQ(s.ctitle.rootname.trimmed(), "wall_example");
  EXPECT_EQ(s.cigrid.ntheta, 10);
  EXPECT_EQ(s.cigrid.nphi, 24);
  EXPECT_EQ(s.crgrid.phibnd(24), 352.5F);
  EXPECT_EQ(s.citype.nRays, 100000);
  EXPECT_EQ(s.crtemp.epsRaywt, 1.0e-6F);
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// Writing the values and reading them back gives every value again, for each
// conditional layout.
TEST(DefaultsFile, RewriteRoundTrip) {
  const std::string phases[] = {" 2 0.1 0.3\n 0.9\n", " 4 0.1 0.3\n 1.1 3.5\n", " 3 0.125 0.3\n",
                                " 5 0.1 0.3\n phase text\n"};
  const std::string skies[] = {"1\n 10 20 0.5 0.3 1.7\n", "2\n 30 45 7.5\n",
                               "3\n 1 60 -20 4 5 6\n"};
  // Four phase layouts with three sky layouts give twelve files. Comparison is exact, so floats
  // such as 0.1 must be written with enough digits to read back as the same value.
  for (const std::string& phase : phases) {
    for (const std::string& sky : skies) {
      DefaultsKept kept;
      RunState s = read_text(defaults_text(phase, sky), &kept);
      std::ostringstream out;
      write_defaults(out, s, kept);
      DefaultsKept kept_back;
      const RunState back = read_text(out.str(), &kept_back);
      EXPECT_EQ(back.ctitle, s.ctitle);
      EXPECT_EQ(back.cfiles.auxfile, s.cfiles.auxfile);
      EXPECT_EQ(back.ccoral, s.ccoral);
      EXPECT_EQ(back.crdetect, s.crdetect);
      EXPECT_EQ(back.criop, s.criop);
      EXPECT_EQ(back.citype, s.citype);
      EXPECT_EQ(back.crsurf, s.crsurf);
      EXPECT_EQ(back.cisurf, s.cisurf);
      EXPECT_EQ(back.cigrid, s.cigrid);
      EXPECT_EQ(back.crgrid, s.crgrid);
      EXPECT_EQ(back.crtemp, s.crtemp);
      // These values are not in RunState, so comparing the states alone would not show their loss.
      EXPECT_EQ(kept_back.idealized_extra, kept.idealized_extra);
      EXPECT_EQ(kept_back.semi_empirical_extra, kept.semi_empirical_extra);
      EXPECT_EQ(kept_back.computed_sun_lead, kept.computed_sun_lead);
      EXPECT_EQ(kept_back.computed_sun_tail, kept.computed_sun_tail);
      EXPECT_EQ(kept_back.phase5_text, kept.phase5_text);
      EXPECT_EQ(kept_back.comments, kept.comments);
    }
  }
}

// The dialogue's rewrite of the shipped example keeps what follows each
// group's values (its explanations) and the file's permissions.
TEST(DefaultsFile, ARewriteKeepsCommentsAndPermissions) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("korva_comments_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "defaults_wall.txt";
  fs::copy_file(fs::path(KORVA_SOURCE_DIR) / "examples" / "wall" / "defaults_wall.txt", file,
                fs::copy_options::overwrite_existing);
  // Sets a mode narrower than new files usually get, so that a replacement made with default
  // permissions would show.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  RunState s;
  const DefaultsKept kept = read_defaults_file(file, s);
  // One value is changed; its line below must show 777 with the old explanation still behind it.
  s.citype.nRays = 777;
  rewrite_defaults(file, s, kept);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Values are written in their shortest form, such as 3 and 1e-06, while the blanks and words
  // after them stay as they were. For a group over several lines, the explanation follows the last
  // value, as after 85 90.
  for (const char* line :
       {" 3 30 0.1 0.15     ztop z2deep Rtop Rwall (reef top at 3 m, rays killed "
        "at 30 m)\n",
        " 2 0.1 0.3             iphase a b (Henyey-Greenstein, coastal water)\n",
        " 0.9                      g\n", " 0 0 0 0.3 1  thetasun phisun (kept) Rsky Edtotl\n",
        " 85 90     ntheta, theta boundaries (5-degree polar cap)\n",
        " 352.5  nphi, phi boundaries\n", " 777 12345 1e-06    nRays iseed epsRaywt\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

TEST(DefaultsFile, RootNamesThatAreNotPlainFileNamesAreRejected) {
  // The root name has to be a plain file name, so path separators, names of dots or blanks alone,
  // empty names and control characters are refused. A tab is refused here too, although the title
  // may hold one.
  for (const char* bad :
       {"../escape", "a/b", "..", ".", "", "   ", ". . .", "a\tb", "run\x01", "\x7f"}) {
    std::string text = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
    text.replace(0, text.find('\n'), bad);
    try {
      read_text(text);
      ADD_FAILURE() << bad;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find("defaults_wall.txt, line 1: the root name must"),
                std::string::npos)
          << e.what();
    }
  }
}

// A control character in a text line would garble the lines the text is
// written into; it is refused naming the line. A tab is text.
TEST(DefaultsFile, TextLinesWithControlCharactersAreRejected) {
  struct Case {
    int line;  // 1-based
    std::string text;
    std::string says;  // after "defaults_wall.txt, line N: "
  };
  // A carriage return is shown as \r and the other characters as \x with two capital hex digits.
  // The text with a NUL is given its length, since a string built from the bare literal would end
  // at the NUL.
  const Case cases[] = {
      {2, "A\rtitle", "the title holds a control character (\\r)"},
      {2, "A title\x1b[0m", "the title holds a control character (\\x1B)"},
      {2, std::string("A\0title", 8), "the title holds a control character (\\x00)"},
      {3, "aux\x7f", "the auxiliary file line holds a control character (\\x7F)"},
      {6, "radiance\f", "the quantity name holds a control character (\\x0C)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::string text = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
    std::size_t at = 0;
    for (int k = 1; k < c.line; ++k) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, c.text);
    try {
      read_text(text);
      ADD_FAILURE();
    } catch (const InputError& e) {
      // rfind with position 0 matches at the start alone, so the message must begin with this text
      // and may go on after it.
      EXPECT_EQ(std::string(e.what()).rfind("defaults_wall.txt, line " + std::to_string(c.line) +
                                                ": " + c.says + "; give one line of printable text",
                                            0),
                0U)
          << e.what();
    }
  }
  std::string tab = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
  tab.replace(tab.find("A title"), 7, "A\ttitle");
  EXPECT_EQ(read_text(tab).ctitle.title.trimmed(), "A\ttitle");
}

// CRs before a line's LF are its line ending, however many there are: the
// texts read and rewritten come back unchanged.
TEST(DefaultsFile, LinesEndingInCarriageReturnsSurviveARewrite) {
  std::string text = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
  std::string crlf;
  // Turns each newline into CR CR LF. The same character inside a line is refused, as the test
  // above shows, so the reader has to drop those at the end before it looks for control
  // characters.
  for (char c : text) crlf += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  const RunState s = read_text(crlf);
  EXPECT_EQ(s.ctitle.rootname.trimmed(), "reef_run");
  EXPECT_EQ(s.ctitle.title.trimmed(), "A title");
  EXPECT_EQ(s.cfiles.auxfile.trimmed(), "aux text");
  EXPECT_EQ(s.crdetect.quantity.trimmed(), "radiance");
  std::ostringstream out;
  write_defaults(out, s, DefaultsKept{});
  // The endings are not kept: the rewrite uses plain newlines.
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
  const RunState back = read_text(out.str());
  EXPECT_EQ(back.ctitle, s.ctitle);
  EXPECT_EQ(back.crdetect.quantity, s.crdetect.quantity);
}

// Texts longer than their width are cut between UTF-8 characters; bytes that
// are not UTF-8 are single characters.
TEST(DefaultsFile, LongTextsAreCutBetweenCharacters) {
  std::string text = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
  const std::string root = std::string(31, 'r') + "\xC3\xA9" + "x";  // e-acute across byte 32
  const std::string title = std::string(79, 't') + "\xE2\x82\xAC";   // the euro sign at 80..82
  text.replace(0, text.find('\n'), root);
  // Looked up after the root name was replaced, because the new name has another length and moves
  // the title.
  const std::size_t title_at = text.find('\n') + 1;
  text.replace(title_at, text.find('\n', title_at) - title_at, title);
  const RunState s = read_text(text);
  // 31 bytes and the two of the accent make 33, one more than the width of 32, so the whole
  // character goes. The x after it is not moved up into the free byte. The title likewise stops at
  // 79 of 80.
  EXPECT_EQ(s.ctitle.rootname.trimmed(), std::string(31, 'r'));
  EXPECT_EQ(s.ctitle.title.trimmed(), std::string(79, 't'));

  std::string latin1 = text;
  // Here the byte E9 is followed by x and so starts no valid UTF-8 sequence. It counts as one
  // character, fills byte 32, and only the x is cut.
  latin1.replace(0, latin1.find('\n'), std::string(31, 'r') + "\xE9" + "x");
  EXPECT_EQ(read_text(latin1).ctitle.rootname.trimmed(), std::string(31, 'r') + "\xE9");
}

// A rewrite that dies before it is complete leaves the old file whole: the
// new content goes to a temporary file that only a finished write renames.
TEST(DefaultsFile, AnInterruptedRewriteLeavesTheOldFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("korva_rewrite_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "defaults_wall.txt";
  const std::string old = defaults_text(" 1 0.1 0.3\n", "2\n 0 0 0\n");
  std::ofstream(file) << old;
  const RunState s = read_text(old);

  const pid_t child = fork();
  if (child == 0) {
    // Killed mid-write: the rewrite's file is open and half written.
    AtomicFile f(file);
    // The flush sends the half-written text to the temporary file before the kill; left in the
    // stream's buffer, it would never reach the disk. SIGKILL cannot be caught, so no destructor
    // gets to tidy up.
    f.stream() << "rootname\npartial" << std::flush;
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Confirms that the child died by a signal and did not end in some other way before the kill.
  EXPECT_TRUE(WIFSIGNALED(status));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), old);

  // Runs with whatever the killed child left in the folder, which must not hinder a later rewrite.
  rewrite_defaults(file, s, DefaultsKept{});  // a finished rewrite replaces it
  EXPECT_EQ(read_text([&] {
              std::ifstream again(file);
              return std::string(std::istreambuf_iterator<char>(again),
                                 std::istreambuf_iterator<char>());
            }())
                .ccoral,
            s.ccoral);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korva
