// The set-up dialogue driven by typed answers: every question's accept,
// change and invalid paths, with the texts the user sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/errors.hpp"
#include "setup/console.hpp"
#include "setup/defaults_file.hpp"
#include "setup/runinput.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;

// The example's layout with the phase and sky lines of each case.
std::string defaults(const std::string& phase = " 2 0.1 0.3\n 0.9\n",
                     const std::string& sky = " 5.0 550.0 1\n 0 0 0 0.3 1.0\n") {
  // In file order the numeric lines hold ztop, z2deep, Rtop and Rwall, then xD, yD, zD, thetaD,
  // phiD, isensor and FOVhalf. The default phase text gives iphase 2 with a = 0.1 and b = 0.3,
  // then g on its own line. The last line is nRays, the seed and the minimum ray weight. Tests
  // below search for exact pieces of this text to replace them, so a change in spacing here breaks
  // them.
  return "wall_example\n"
         "A title\n"
         "aux\n"
         " 3.0 30.0 0.1 0.15\n"
         " 1.0 0.0 5.0 90.0 180.0 1 5.0\n"
         "radiance\n" +
         phase + sky +
         " 2 0 10 90\n"
         " 4 45 135 225 315\n"
         " 1000 77 1e-6\n";
}

// Gives each test a directory of its own and a scripted console. run() writes the defaults file,
// feeds the typed lines to runinput() and returns the resulting state; transcript() and
// file_text() then show what was printed and what the file holds afterwards.
class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // from sharing a directory.
    dir_ = fs::temp_directory_path() /
           ("korva_dialogue_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = dir_ / "defaults_wall.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the dialogue on `file_` (holding `text`) with `typed` as the console.
  RunState run(const std::string& text, const std::string& typed) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before runinput() opens it. Opening it also truncates, so a test that calls run()
    // several times starts each time from the given text.
    std::ofstream(file_) << text;
    RunState s;
    // The built-in values go in first, so that what the file and the answers set afterwards is not
    // overwritten by them.
    store_builtins(s);
    std::istringstream in(typed);
    // Drops the output of an earlier run() in the same test, so that transcript() covers the
    // latest run alone.
    out_.str("");
    Console con(in, out_);
    runinput(s, con, file_.string());
    return s;
  }
  std::string transcript() const { return out_.str(); }
  std::string file_text() const {
    std::ifstream in(file_);
    // Stream-buffer iterators copy the characters without skipping white space, so the comparison
    // with the original text also covers blanks and line ends.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  fs::path file_;
  // A member rather than a local of run(), because tests also read the transcript after runinput()
  // has left by an exception.
  std::ostringstream out_;
};

// Answers: the file, root name, title, reef, location, orientation, type,
// water, phase function, g, wind, wind direction (the wind is 5 m/s), sky
// model, sky type, irradiance, ratio, statistics; then the overwrite question.
const std::string kAcceptAll = std::string(17, '\n') + "n\n";

// Seventeen empty lines accept the seventeen questions and the closing n declines the overwrite.
// This is the baseline for the answer counts in the other tests.
TEST_F(Dialogue, AcceptingEveryDefaultKeepsTheFile) {
  const std::string text = defaults();
  const RunState s = run(text, kAcceptAll);
  EXPECT_EQ(file_text(), text);  // answered n: untouched
  // The name is built from the g that was read, printed with three decimals: 0.9 in the file
  // becomes 0.900.
  EXPECT_EQ(s.ctitle.phasename.trimmed(), "Henyey-Greenstein phase function with g = 0.900");
  EXPECT_EQ(s.crtemp.maxhours, 10.0F);
  EXPECT_EQ(s.crsurf.Ccos, 0.0F);
  const std::string t = transcript();
  // rfind with position 0 can match only at the very start, so a result of 0 means the transcript
  // begins with this text, with nothing printed before it.
  EXPECT_EQ(t.rfind("\n  Input for Korvana (KORVA) Code\n"
                    "   Coral wall reef edition of the Korvana model (KORVA_SV)\n\n"
                    "  Enter y, Y, or a carriage return for \"yes\"\n"
                    "  Enter n or N for \"no\"\n\n"
                    "  Default parameter values will be read from a file named:\n\n"
                    "     " +
                        file_.string() +
                        "\n\n"
                        "  Is this file OK? (y/n) \n\n"
                        "  The default root name for this run is \n\n"
                        "     wall_example                    \n\n"
                        " ----> Is this OK? (y/n) \n",
                    0),
            0U)
      << t;
  // The pieces are looked up one by one, so this checks their wording and number formats but not
  // the order in which they appear.
  for (const char* part :
       {"     ztop =     3.000 z2deep =    30.000 Rtop =     0.100 and Rwall =     0.150\n\n\n",
        "     (xD, yD, zD) = (   1.000,    0.000,    5.000) \n",
        "       nadir angle thetaD:    90.0 deg\n     azimuthal angle phiD:   180.0 deg\n",
        "     a radiance detector with a top-hat angular response and\n"
        "     a field-of-view half-angle in water =  5.00\n",
        "  a =   0.1000 1/m and b =   0.3000 1/m\n",
        "  The default g factor for the OTHG phase function is g =  0.9000\n",
        "  The default windspeed is:  5\n\n ----> Is this OK? (y/n) \n\n",
        "     ( 1)  a semi-empirical sky model based on RADTRAN\n",
        "  The default sky model is: an idealized sky model\n",
        "  The default irradiance ratio is:  0.3000\n",
        "  The sky theta boundaries are\n\n         0.0  10.0  90.0\n\n"
        "  The sky phi boundaries are\n\n        45.0 135.0 225.0 315.0\n",
        "    nRays =        1000   seed =          77   epsphot = 1.00E-06\n",
        "\n ---->Do you want to overwrite the old defaults file (y/n)?\n"}) {
    EXPECT_NE(t.find(part), std::string::npos) << part << "\n----\n" << t;
  }
}

TEST_F(Dialogue, AnEmptyAnswerRewritesTheDefaultsFile) {
  // One empty line more than the seventeen questions: the eighteenth answers the overwrite
  // question, where an empty line counts as yes.
  run(defaults(), std::string(18, '\n'));
  // A fresh state, not the one run() returned, so the values compared below have to come from the
  // rewritten file.
  RunState back;
  std::ifstream in(file_);
  FreeFormReader reader(in, "rewritten");
  const DefaultsKept kept = read_defaults(reader, back);
  EXPECT_EQ(back.ctitle.rootname.trimmed(), "wall_example");
  // full() compares the whole fixed-width field, with its padding, where trimmed() would ignore
  // trailing blanks.
  EXPECT_EQ(back.ctitle.title.full(), Text<80>("A title").full());
  EXPECT_EQ(back.criop.g, 0.9F);
  EXPECT_EQ(back.crgrid.phibnd(4), 315.0F);
  // An exact float comparison: writing 1e-6 as text and reading it back must give the same float,
  // not just a close one.
  EXPECT_EQ(back.crtemp.epsRaywt, 1e-6F);
  EXPECT_EQ(kept.idealized_extra, 0.0F);  // the kept value of the sky line
}

// One scripted run: a piece of text that must appear on the console, usually the complaint about a
// bad entry, and a check on the state after the dialogue has ended.
struct ChangeCase {
  const char* what;
  std::string typed;       // the answers
  std::string transcript;  // a piece of what the console shows
  std::function<void(const RunState&)> check;
};

TEST_F(Dialogue, ChangesAndInvalidEntries) {
  const std::string y = "\n";
  // To reach a question, count the accepted ones before it: five empty lines take file, root name,
  // title, reef and location, so the n after them goes to the orientation. Eleven more then accept
  // detector type to statistics. A miscounted line is not reported as such; it shifts the later
  // answers to the wrong questions.
  const ChangeCase cases[] = {
      {"root name must be a plain file name",
       y + "n\n../escape\nreef_2\n" + std::string(16, '\n') + "n\n",
       "    invalid root name: the root name must be a plain file name, without / or \\  try "
       "again\n",
       [](const RunState& s) { EXPECT_EQ(s.ctitle.rootname.trimmed(), "reef_2"); }},
      {"orientation: both angles again after an invalid azimuth",
       std::string(5, '\n') + "n\n200\n90\n400\n45\n30\n" + std::string(11, '\n') + "n\n",
       "\n    invalid zenith angle: 200  try again\n",
       [](const RunState& s) {
         // 200 is refused as thetaD and 90 taken, then 400 is refused as phiD. That restarts the
         // pair, so 45 is read as a new thetaD and 30 as phiD; the 90 is dropped.
         EXPECT_EQ(s.crdetect.thetaD, 45.0F);
         EXPECT_EQ(s.crdetect.phiD, 30.0F);
       }},
      {"location inside the reef",
       std::string(4, '\n') + "n\n-1 0 4\n-1 0 3\n" + std::string(12, '\n') + "n\n",
       "    invalid detector location (below the top or left of the coral reef wall):\n"
       "     (xD,yD,zD) = -1.00,   0.00,   4.00)\n",
       [](const RunState& s) { EXPECT_EQ(s.crdetect.zD, 3.0F); }},
      {"detector type 2 sets its half-angle",
       std::string(6, '\n') + "n\n7\n2\n" + std::string(10, '\n') + "n\n",
       "    invalid sensor type: 7  try again\n",
       [](const RunState& s) {
         // Type 7 does not exist and is asked again. Type 2 brings its own half-angle, so the 5.0
         // from the file gives way to 9.0 without a question about it.
         EXPECT_EQ(s.crdetect.isensor, 2);
         EXPECT_EQ(s.crdetect.FOVhalf, 9.0F);
         EXPECT_EQ(s.crdetect.quantity.trimmed(), "radiance");
       }},
      {"half-angle of a radiance sensor",
       std::string(6, '\n') + "n\n1\n90.5\n90\n" + std::string(10, '\n') + "n\n",
       "    invalid FOV half-angle: 90.5  try again\n",
       [](const RunState& s) { EXPECT_EQ(s.crdetect.FOVhalf, 90.0F); }},
      {"wind and sky", std::string(10, '\n') + "n\n-1\n7.5\n\nn\nn\n100.5\n40\n" + y + y + "n\n",
       "  Invalid windspeed entered.  Try again.\n",
       [](const RunState& s) {
         // After the refused -1 the wind is 7.5 and its direction is accepted. The next n switches
         // the sky model from 1 to 2 without asking for a number; the n after it opens the cloud
         // cover, where 100.5 is refused and 40 taken. Two empty lines then accept wavelength and
         // statistics.
         EXPECT_EQ(s.crsurf.windspeed, 7.5F);
         EXPECT_EQ(s.cisurf.iskymodel, 2);
         EXPECT_EQ(s.crsurf.cloudcover, 40.0F);
         // No question was asked for the day or the latitude; they are filled in with the
         // semi-empirical sky.
         EXPECT_EQ(s.cisurf.jday, 183);
         EXPECT_EQ(s.crsurf.latitude, 60.0F);
       }},
      {"statistics: no rays is asked again", std::string(16, '\n') + "n\n0 5 1e-5\n500 5 1e-5\nn\n",
       "    invalid number of rays: 0  try again\n",
       [](const RunState& s) {
         // The three statistics values are typed on one line, so a bad ray count means typing the
         // seed and the minimum weight again too.
         EXPECT_EQ(s.citype.nRays, 500);
         EXPECT_EQ(s.citype.iseed, 5);
       }},
      {"title", y + y + "n\nA new title\n" + std::string(15, '\n') + "n\n",
       " ----> Enter a title for this run (max 80 characters)\n\n",
       [](const RunState& s) { EXPECT_EQ(s.ctitle.title.trimmed(), "A new title"); }},
      {"title with a control character is asked again; a tab is text",
       y + y + "n\nA\x1b[2J title\nA\ttitle\n" + std::string(15, '\n') + "n\n",
       "    invalid title: the title holds a control character (\\x1B); give one line of "
       "printable text, without line breaks  try again\n\n ----> Enter a title",
       [](const RunState& s) { EXPECT_EQ(s.ctitle.title.trimmed(), "A\ttitle"); }},
      {"reef", std::string(3, '\n') + "n\n2 20\n0.2, 0.25\n" + std::string(13, '\n') + "n\n",
       " ----> Enter the new values of ztop and z2deep: \n\n",
       [](const RunState& s) {
         // The reef takes two entries, ztop with z2deep and then Rtop with Rwall. A comma
         // separates numbers as well as a blank does, as in "0.2, 0.25".
         EXPECT_EQ(s.ccoral.ztop, 2.0F);
         EXPECT_EQ(s.ccoral.z2deep, 20.0F);
         EXPECT_EQ(s.ccoral.Rwall, 0.25F);
       }},
      {"orientation at the ends of its ranges",
       std::string(5, '\n') + "n\n180\n360\n" + std::string(11, '\n') + "n\n",
       " ----> Enter the new value of phiD (0 to 360): \n",
       [](const RunState& s) {
         // Both limits belong to the allowed ranges, 180 for thetaD and 360 for phiD.
         EXPECT_EQ(s.crdetect.thetaD, 180.0F);
         EXPECT_EQ(s.crdetect.phiD, 360.0F);
       }},
      {"Henyey-Greenstein g", std::string(9, '\n') + "n\n-0.5\n" + std::string(7, '\n') + "n\n",
       " ----> Enter new g value: \n",
       [](const RunState& s) {
         EXPECT_EQ(s.ctitle.phasename.trimmed(),
                   "Henyey-Greenstein phase function with g = -0.500");
       }},
      {"idealized sky: overcast type, irradiance and ratio",
       std::string(13, '\n') + "n\nn\n0\n0.001\nn\n1.01\n1\n\nn\n",
       " Invalid irradiance. Try again.\n",
       [](const RunState& s) {
         // Answering n to the sky type switches Ccos from 0 to 1.25 with no number typed. An
         // irradiance of 0 is refused and 0.001 taken; for the ratio 1.01 is refused, while 1 is
         // still allowed.
         EXPECT_EQ(s.crsurf.Ccos, 1.25F);
         EXPECT_EQ(s.crsurf.Edtotl, 0.001F);
         EXPECT_EQ(s.crsurf.Rsky, 1.0F);
       }},
      {"semi-empirical wavelength", std::string(12, '\n') + "n\n\nn\n349.9\n350\n\nn\n",
       " Invalid wavelength. Try again.\n",
       [](const RunState& s) { EXPECT_EQ(s.crsurf.wavenm, 350.0F); }},
      {"kill depth not below the reef top",
       std::string(3, '\n') + "n\n3 2\n0.1 0.15\n3 30\n0.1 0.15\n" + std::string(13, '\n') + "n\n",
       "    invalid reef parameters: the kill depth z2deep = 2 m is not below the reef top ztop = "
       "3 m; choose z2deep deeper than ztop  try again\n ----> Enter the new values of ztop",
       [](const RunState& s) { EXPECT_EQ(s.ccoral.z2deep, 30.0F); }},
      {"reflectance above 1",
       std::string(3, '\n') + "n\n3 30\n0.1 5\n3 30\n0.1 1\n" + std::string(13, '\n') + "n\n",
       "    invalid reef parameters: Rwall = 5: Rwall must be 0 to 1 (a reflectance)  try again\n",
       [](const RunState& s) { EXPECT_EQ(s.ccoral.Rwall, 1.0F); }},
      {"location above the sea surface, then at the kill depth",
       std::string(4, '\n') + "n\n1 0 -1\n1 0 30\n1 0 0\n" + std::string(12, '\n') + "n\n",
       "    invalid detector location: the detector at zD = -1 m is above the sea surface (z is "
       "depth, 0 at the surface); choose zD >= 0  try again\n ----> Enter the new values of (xD, "
       "yD, zD): \n\n    invalid detector location: the detector at zD = 30 m is at or below the "
       "kill depth z2deep = 30 m, where rays are killed; choose zD above z2deep  try again\n",
       [](const RunState& s) { EXPECT_EQ(s.crdetect.zD, 0.0F); }},
      {"Henyey-Greenstein g of 1 or more",
       std::string(9, '\n') + "n\n5\n1\n-0.5\n" + std::string(7, '\n') + "n\n",
       "    invalid g: g = 5: g must be above -1 and below 1  try again\n ----> Enter new g value: "
       "\n    invalid g: g = 1: g must be above -1 and below 1  try again\n",
       [](const RunState& s) { EXPECT_EQ(s.criop.g, -0.5F); }},
      {"negative minimum ray weight", std::string(16, '\n') + "n\n500 5 -1e-5\n500 5 0\nn\n",
       "    invalid minimum ray weight: epsRaywt = -1e-05: epsRaywt must be 0 or more  try again\n",
       [](const RunState& s) { EXPECT_EQ(s.crtemp.epsRaywt, 0.0F); }},
      // A typo asks the same question again with the reason; the group is
      // read anew, the fields as before it ("/" then keeps the defaults).
      {"a typo in a number is asked again",
       std::string(3, '\n') + "n\n5 2O\n/\n0.2 0.25\n" + std::string(13, '\n') + "n\n",
       "    invalid entry: expected a number for z2deep, found \"2O\"  try again\n"
       " ----> Enter the new values of ztop and z2deep: \n",
       [](const RunState& s) {
         // The 5 typed before the faulty 2O is not kept: ztop is back at the file's 3.0 when the
         // group is asked again.
         EXPECT_EQ(s.ccoral.ztop, 3.0F);
         EXPECT_EQ(s.ccoral.z2deep, 30.0F);
         EXPECT_EQ(s.ccoral.Rwall, 0.25F);
       }},
      {"a typo in a whole number is asked again",
       std::string(6, '\n') + "n\n2.5\n0*2\n2\n" + std::string(10, '\n') + "n\n",
       "    invalid entry: expected a whole number for isensor, found \"2.5\"  try again\n"
       " ----> Select the new detector type: \n",
       [](const RunState& s) { EXPECT_EQ(s.crdetect.isensor, 2); }},
      {"a bad repeat count is asked again", std::string(16, '\n') + "n\n0*5\n500 5 1e-5\nn\n",
       "    invalid entry: bad repeat count in \"0*5\" for nRays; write r*v with r a positive "
       "whole number  try again\n ----> Enter the new values \n",
       [](const RunState& s) { EXPECT_EQ(s.citype.nRays, 500); }},
      // An empty answer after n keeps the default, numbers and texts alike.
      {"an empty line after n keeps the numbers",
       std::string(4, '\n') + "n\n\n" + std::string(12, '\n') + "n\n",
       " ----> Enter the new values of (xD, yD, zD): \n\n\n  The default detector orientation",
       [](const RunState& s) {
         // The line after n is empty, so the three coordinates stay at the file's 1, 0 and 5 and
         // the dialogue moves on to the orientation.
         EXPECT_EQ(s.crdetect.xD, 1.0F);
         EXPECT_EQ(s.crdetect.zD, 5.0F);
       }},
      {"an empty line after n keeps the title and root name",
       "\nn\n \nn\n\n" + std::string(15, '\n') + "n\n", " The default title for this run is ",
       [](const RunState& s) {
         // The root name is answered with a single space and the title with an empty line; both
         // count as no entry.
         EXPECT_EQ(s.ctitle.rootname.trimmed(), "wall_example");
         EXPECT_EQ(s.ctitle.title.trimmed(), "A title");
       }},
      {"answers that are not y or n", "x\nyes\n" + std::string(16, '\n') + "Nope\n",
       "  Is this file OK? (y/n) \n  Input must be Y, y, N, n, or a carriage return\n",
       [](const RunState&) {}},
  };
  // run() rewrites the file and builds a new state for each case, so no case depends on those
  // before it.
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunState s = run(defaults(), c.typed);
    EXPECT_NE(transcript().find(c.transcript), std::string::npos) << transcript();
    c.check(s);
  }
}

// The wind direction is asked after the wind speed, and only for a wind: a
// level sea has no direction, and its direction is left as the file has it.
TEST_F(Dialogue, TheWindDirectionIsAskedOnlyUnderAWind) {
  const std::string to_wind(10, '\n');  // the file to g
  const std::string after(5, '\n');     // sky model, sky type, irradiance, ratio, statistics
  const std::string ask =
      "  Enter the direction the wind blows toward in degrees (0 to 360)\n"
      "  (0 is away from the reef wall; 90 is along it, toward +y):\n\n";
  struct Case {
    const char* what;
    std::string sky;    // the wind line of the defaults file
    std::string typed;  // the answers
    // An empty string cannot be searched for, since find would report it at position 0 of whatever
    // was printed. It marks the cases where the question must be absent instead.
    std::string shown;  // a piece of what the console shows ("" for no question)
    float winddir;
  };
  // The direction is an optional fourth number on the wind line; without it the default shown is
  // 0.0. In the first case the speed is accepted, n opens the direction, 400 and -1 are refused
  // and 135 is taken. The level-sea cases carry one answer fewer, as no direction is asked for.
  const Case cases[] = {
      {"a new direction, out of range twice", " 5.0 550.0 1\n",
       to_wind + "\nn\n400\n-1\n135\n" + after + "n\n",
       "  The default wind direction is:   0.0 deg\n\n ----> Is this OK? (y/n) \n\n" + ask +
           " Invalid wind direction. Try again.\n\n" + ask +
           " Invalid wind direction. Try again.\n\n" + ask + "  There are two sky models",
       135.0F},
      {"the file's direction accepted", " 5.0 550.0 1 250\n", to_wind + "\n\n" + after + "n\n",
       "  The default wind direction is: 250.0 deg\n\n ----> Is this OK? (y/n) \n\n"
       "  There are two sky models",
       250.0F},
      {"a direction at the end of its range", " 5.0 550.0 1 250\n",
       to_wind + "\nn\n360\n" + after + "n\n", ask + "  There are two sky models", 360.0F},
      // Accepted, a direction outside the range is asked for as a typed one.
      {"the file's direction out of range", " 5.0 550.0 1 400\n",
       to_wind + "\n\n90\n" + after + "n\n",
       "  The default wind direction is: 400.0 deg\n\n ----> Is this OK? (y/n) \n\n" + ask +
           "  There are two sky models",
       90.0F},
      {"a level sea from the file", " 0.0 550.0 1 250\n", to_wind + "\n" + after + "n\n", "",
       250.0F},
      {"a level sea typed", " 5.0 550.0 1 250\n", to_wind + "n\n0\n" + after + "n\n", "", 250.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the wind line changes from case to case; the idealized sky's own line must follow it
    // for the file to keep its layout.
    const RunState s = run(defaults(" 2 0.1 0.3\n 0.9\n", c.sky + " 0 0 0 0.3 1.0\n"), c.typed);
    const std::string t = transcript();
    if (c.shown.empty()) {
      // Both wordings are excluded, that of the shown default and that of the entry prompt.
      EXPECT_EQ(t.find("wind direction"), std::string::npos) << t;
      EXPECT_EQ(t.find("the wind blows toward"), std::string::npos) << t;
    } else {
      EXPECT_NE(t.find(c.shown), std::string::npos) << c.shown << "\n----\n" << t;
    }
    EXPECT_EQ(s.crsurf.winddir, c.winddir);
    // An extra or a missing question would shift the answers that follow, and a stray entry could
    // change the sky model.
    EXPECT_EQ(s.cisurf.iskymodel, 1);  // the questions after it took their answers
    EXPECT_NE(t.find("---->Do you want to overwrite"), std::string::npos) << t;
  }
}

// Accepting a value from the file does not exempt it from the checks a typed one gets. In each run
// the empty line that accepts the bad value is followed directly by the replacement, with no n
// between them.
TEST_F(Dialogue, AcceptedDefaultsThatAreCheckedAnyway) {
  // Negative coefficients from the file: the messages and the entry prompt
  // without any n typed.
  RunState s = run(defaults(" 2 -0.1 0.3\n 0.9\n"),
                   std::string(8, '\n') + "0.2 0.3\n" + std::string(9, '\n') + "n\n");
  EXPECT_NE(transcript().find(" invalid entry. \n a and b must be nonnegative\n Try again\n"
                              " ----> Enter the new a and b values: \n"),
            std::string::npos)
      << transcript();
  // Eight empty lines run from the file to the water question, the eighth accepting a = -0.1. The
  // next line, 0.2 0.3, answers the prompt that this sets off.
  EXPECT_EQ(s.criop.a, 0.2F);

  // Water that neither absorbs nor scatters has no free path: asked again.
  s = run(defaults(" 2 0 0\n 0.9\n"),
          std::string(8, '\n') + "0 0.3\n" + std::string(9, '\n') + "n\n");
  EXPECT_NE(transcript().find(" invalid entry. \n a and b cannot both be 0\n Try again\n"),
            std::string::npos)
      << transcript();
  // One zero is allowed: a = 0 with b = 0.3 passes, and only the pair 0 0 is refused.
  EXPECT_EQ(s.criop.b, 0.3F);

  // A default wavelength outside the clear-sky table, accepted for the
  // semi-empirical sky, is asked for as a typed one is.
  s = run(defaults(" 2 0.1 0.3\n 0.9\n", " 5.0 900.0 1\n 0 0 0 0.3 1.0\n"),
          std::string(12, '\n') + "n\n\n\n443\n\nn\n");
  EXPECT_NE(transcript().find(" Enter the wavelength in nm (350 to 800):"), std::string::npos)
      << transcript();
  // The typed n selects the semi-empirical sky, then one empty line accepts the cloud cover and
  // another the 900 nm from the file. That is above 800, so 443 answers the new prompt.
  EXPECT_EQ(s.crsurf.wavenm, 443.0F);

  // Impossible defaults accepted: the reason, then the question as after n.
  std::string text = defaults();
  // The counts given to replace() are the lengths of the searched pieces, 18 here and 11 below;
  // they must change together with the text, or neighbouring characters are lost or left over.
  text.replace(text.find(" 3.0 30.0 0.1 0.15"), 18, " 3.0 30.0 0.1 5");
  text.replace(text.find(" 90.0 180.0"), 11, " 200 180.0");
  s = run(text,
          std::string(4, '\n') + "3 30\n0.1 0.15\n\n\n90\n180\n" + std::string(11, '\n') + "n\n");
  for (const char* part :
       {"    invalid reef parameters: Rwall = 5: Rwall must be 0 to 1 (a reflectance)  try again\n"
        " ----> Enter the new values of ztop and z2deep: \n",
        "    invalid detector orientation: thetaD = 200: thetaD must be 0 to 180  try again\n"
        " ----> Enter the new value of thetaD (0 to 180): \n"}) {
    EXPECT_NE(transcript().find(part), std::string::npos) << part << "\n----\n" << transcript();
  }
  // The fourth empty line accepts the reef with Rwall = 5, and two lines give both pairs anew. The
  // next two accept the location and the orientation with thetaD = 200, after which 90 and 180 are
  // typed.
  EXPECT_EQ(s.ccoral.Rwall, 0.15F);
  EXPECT_EQ(s.crdetect.thetaD, 90.0F);

  // A half-angle outside the radiance sensor's range is asked again; one that
  // another type does not fix asks for the type again.
  text = defaults();
  text.replace(text.find(" 1 5.0\n"), 7, " 1 180\n");
  s = run(text, std::string(7, '\n') + "45\n" + std::string(10, '\n') + "n\n");
  EXPECT_NE(transcript().find("    invalid FOV half-angle: 180  try again\n ----> Enter the new "
                              "value of FOV half-angle (0 to 90): \n"),
            std::string::npos)
      << transcript();
  // Type 1 leaves the half-angle to the user, so 180 leads to a question for the angle alone, and
  // the type stays accepted.
  EXPECT_EQ(s.crdetect.FOVhalf, 45.0F);
  text = defaults();
  text.replace(text.find(" 1 5.0\n"), 7, " 3 45\n");
  s = run(text, std::string(7, '\n') + "3\n" + std::string(10, '\n') + "n\n");
  EXPECT_NE(transcript().find("    invalid FOV half-angle: 45  try again\n ----> Select the new "
                              "detector type: \n"),
            std::string::npos)
      << transcript();
  // Type 3 fixes its own half-angle, so the file's 45 contradicts it. Choosing 3 again replaces
  // the 45 with 90.
  EXPECT_EQ(s.crdetect.FOVhalf, 90.0F);

  // An unknown phase function from the file stops the run.
  try {
    // Twenty empty lines are more than the dialogue has questions, so the run cannot end for lack
    // of input before it reaches the phase function.
    run(defaults(" 7 0.1 0.3\n"), std::string(20, '\n'));
    FAIL();
  } catch (const Stop&) {
    EXPECT_NE(transcript().find(" error:  iphase = 7\n"), std::string::npos) << transcript();
  }
}

TEST_F(Dialogue, FournierForandParametersWithoutADistributionAreAskedAgain) {
  // iphase 4 has n and mu on its second line where iphase 2 has g, and one question covers both.
  // Nine empty lines lead to it; 1.1 with 2.0 is refused, 1.05 with 4.0 accepted.
  const RunState s =
      run(defaults(" 4 0.1 0.3\n 1.1 3.5\n"),
          std::string(9, '\n') + "n\n1.1 2.0\n1.05 4.0\n" + std::string(7, '\n') + "n\n");
  EXPECT_NE(transcript().find("    invalid n and mu: the Fournier-Forand CDF for n = 1.1, mu = 2"),
            std::string::npos)
      << transcript();
  EXPECT_EQ(s.criop.n, 1.05F);
  EXPECT_EQ(s.ctitle.phasename.trimmed(), "Fournier-Forand phase function");
}

TEST_F(Dialogue, EndOfInputIsAnErrorAndLeavesTheFile) {
  const std::string text = defaults();
  try {
    run(text, "\n\n\n");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("console: the input ended after line 3"),
              std::string::npos)
        << e.what();
  }
  // The run ended long before the overwrite question, so the file must still hold the original
  // text.
  EXPECT_EQ(file_text(), text);
}

TEST_F(Dialogue, AnotherDefaultsFileCanBeNamed) {
  // Written inside the test's directory, so TearDown removes it along with the rest.
  std::ofstream(dir_ / "other.txt") << defaults(" 1 0.5 0.5\n");
  const RunState s =
      run(defaults(), "n\n" + (dir_ / "other.txt").string() + "\n" + std::string(16, '\n') + "n\n");
  // The fixture's own file has iphase 2, so a 1 shows that the named file was read.
  EXPECT_EQ(s.citype.iphase, 1);
  EXPECT_NE(transcript().find("  Enter the desired file name\n"), std::string::npos);
}

TEST(ConsolePrompts, AnswersAndNamedDefaults) {
  struct Case {
    std::string typed;
    char want;
    std::string shown;
  };
  // The first column decides: "Yup" is yes and "nope" is no, but " n" starts with a blank and
  // counts like a carriage return, giving y. Another letter prints the reminder and reads the next
  // line.
  const Case cases[] = {
      {"\n", 'y', ""},     {" n\n", 'y', ""},
      {"N\n", 'n', ""},    {"Yup\n", 'y', ""},
      {"nope\n", 'n', ""}, {"x\nn\n", 'n', "  Input must be Y, y, N, n, or a carriage return\n"}};
  for (const Case& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    Console con(in, out);
    EXPECT_EQ(con.answer(), c.want) << c.typed;
    EXPECT_EQ(out.str(), c.shown);
  }
  // lenstr gives the length without trailing blanks. A blank field has length 0, a tab counts as
  // text, and a width of 0 gives 0.
  EXPECT_EQ(lenstr("abc   ", 6), 3);
  EXPECT_EQ(lenstr("      ", 6), 0);
  EXPECT_EQ(lenstr("ab\t", 3), 3);
  EXPECT_EQ(lenstr("abc", 0), 0);

  std::istringstream in("\n");
  std::ostringstream out;
  Console con(in, out);
  // The value is padded to 120 characters as in a fixed-width field. The printed line drops the
  // trailing blanks but keeps the three leading ones.
  EXPECT_EQ(con.changer("wavelength", "   550.0 nm" + std::string(109, ' ')), 'y');
  EXPECT_EQ(out.str(), "  The default wavelength is:    550.0 nm\n\n ----> Is this OK? (y/n) \n\n");
}

}  // namespace
}  // namespace korva
