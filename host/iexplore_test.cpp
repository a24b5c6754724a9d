// End to end: regsvr32 registers the test server, iexplore.exe finds it
// through the registry, loads it, drives it and unloads it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/com.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_prefix.h"

namespace {

// Directory of the built programs and test libraries, fixed by the build through QUORVANE_BIN_DIR.
const std::filesystem::path kBin = QUORVANE_BIN_DIR;
// Class identifier under which the fake plugin's InprocServer32 key is found after registration;
// expected output lines embed it too.
const std::string kFakeClass = "{3C5B7A1E-9D2F-4B8A-8E61-0F4D2C7B9A10}";

// status stays -1 when the child could not be started.
struct Outcome {
  int status = -1;
  std::string output;
};

// Binary mode keeps the output byte for byte, carriage returns included.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostTest : public ::testing::Test {
 protected:
  // Every test starts on the virtual clock with no scripted user interface, so ticks in the output
  // are exact and the start line reports ui=console unless useScript is called.
  void SetUp() override {
    setenv("QUORVANE_CLOCK", "virtual", 1);
    unsetenv("QUORVANE_UI");
  }
  // Both variables are removed so they do not reach later tests in the same process.
  void TearDown() override {
    unsetenv("QUORVANE_CLOCK");
    unsetenv("QUORVANE_UI");
  }

  // Runs a program with `input` on its standard input; the library's path in
  // the output (standard output and error together) becomes LIB.
  Outcome run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::string& input = "") {
    // Input and output pass through files in the test's scratch directory, overwritten by each
    // call.
    const auto in = dir_.path() / "input.txt";
    const auto out = dir_.path() / "output.txt";
    std::ofstream(in, std::ios::binary) << input;
    testsupport::ChildSetup setup;
    setup.inputFile = in;
    setup.outputFile = out;
    // Standard error goes into the same file, so messages printed there appear in output in the
    // order written.
    setup.errorToOutput = true;
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome result;
    testsupport::ChildProcess child;
    // The child is awaited without a time limit; a child that cannot be started gives status -1.
    result.status = child.start(argv, setup) ? child.wait(std::chrono::milliseconds::max()) : -1;
    result.output = readFile(out);
    const std::string lib = (kBin / "libfakeplugin.so").string();
    // Each occurrence of the fake library's full path becomes LIB, e.g.
    // path="<bin>/libfakeplugin.so" turns into path="LIB", so expected text does not depend on the
    // build directory.
    for (size_t at; (at = result.output.find(lib)) != std::string::npos;) {
      result.output.replace(at, lib.size(), "LIB");
    }
    return result;
  }
  Outcome regsvr32(const std::vector<std::string>& arguments) {
    return run(kBin / "regsvr32", arguments);
  }
  // An empty program means the built iexplore.exe; a copy under another name is used where the
  // executable's name matters.
  Outcome iexplore(const std::string& commands, const std::filesystem::path& program = {}) {
    return run(program.empty() ? kBin / "iexplore.exe" : program, {}, commands);
  }
  // ASSERT_EQ in a helper returning void ends only this helper, so the calling test goes on even
  // after a failed registration.
  void registerFake() {
    Outcome r = regsvr32({(kBin / "libfakeplugin.so").string()});
    ASSERT_EQ(r.status, 0) << r.output;
  }
  void useScript(const std::string& actions) {
    const auto path = dir_.path() / "actions.txt";
    std::ofstream(path) << actions;
    // The UI backend reads its scripted answers from this file, and the start line then reports
    // ui=script.
    setenv("QUORVANE_UI", ("script:" + path.string()).c_str(), 1);
  }

  // Both members are constructed before SetUp and destroyed after TearDown, so each test gets its
  // own prefix and scratch directory.
  testsupport::TempPrefix prefix_;
  testsupport::TempDir dir_;
};

TEST_F(HostTest, Regsvr32RegistersAndUnregisters) {
  const std::string lib = (kBin / "libfakeplugin.so").string();
  Outcome r = regsvr32({lib});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "fakeplugin attach host=regsvr32 other\n"
            "fakeplugin registered\n"
            "fakeplugin detach objects=0\n"
            "regsvr32: DllRegisterServer in LIB succeeded.\n");
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::open(platform::RegRoot::ClassesRoot,
                                   "CLSID\\" + kFakeClass + "\\InprocServer32", &key),
            platform::kOk);
  platform::RegValue value;
  ASSERT_EQ(key.readValue("", &value), platform::kOk);
  // The stored string value includes its terminating NUL.
  EXPECT_EQ(value.data, (kBin / "libfakeplugin.so").string() + std::string(1, '\0'));

  // Unregistering twice: the first succeeds, the second finds the keys gone and exits with status
  // 5.
  EXPECT_EQ(regsvr32({"/u", lib}).status, 0);
  r = regsvr32({"/u", lib});  // the keys are gone now
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.output.find("DllUnregisterServer in LIB failed. Return code was: 0x80040201"),
            std::string::npos);

  // Statuses of regsvr32 for help, no arguments, an unknown switch, a library file that does not
  // exist and libloadertest_engine.so.
  struct Row {
    std::vector<std::string> arguments;
    int status;
  } rows[] = {
      {{"--help"}, 0},
      {{}, 1},
      {{"/x", lib}, 1},
      {{(dir_.path() / "libnothing.so").string()}, 3},
      {{(kBin / "libloadertest_engine.so").string()}, 4},
  };
  for (const Row& row : rows) {
    // SCOPED_TRACE labels any failure with the row's last argument.
    SCOPED_TRACE(row.arguments.empty() ? "" : row.arguments.back());
    EXPECT_EQ(regsvr32(row.arguments).status, row.status);
  }
}

// The script file answers the first message box with yes and types hello into control 11; the two
// ui clicks are queued for controls 10 and 1 of the dialog that press 1 opens, and the expected
// output shows the scripted typing applied before them.
TEST_F(HostTest, BrowserSessionWithHelperObjectButtonTimerAndDialog) {
  registerFake();
  useScript("answer yes\ntype 11 hello\n");
  Outcome r = iexplore(
      "open\n"
      "ui click 10\n"
      "ui click 1\n"
      "press 1\n"
      "advance 45s\n"
      "close 1\n"
      "echo done\n");
  EXPECT_EQ(r.status, 0);
  const std::string c = kFakeClass;
  // With the virtual clock, advance 45s fires the plugin's timer at 20000 and 40000 and then
  // reports tick 45000. Closing the window sets each object's site to null and releases it, the
  // button before the helper, and the library is unloaded only after echo done, at quit.
  EXPECT_EQ(
      r.output,
      "start executable=\"iexplore.exe\" clock=virtual ui=script\n"
      "library load path=\"LIB\"\n"
      "fakeplugin attach host=iexplore.exe browser\n"
      "window open 1\n"
      "object create window=1 role=helper clsid=" +
          c +
          "\n"
          "fakeplugin setsite site\n"
          "object setsite window=1 role=helper clsid=" +
          c +
          " result=0x00000000\n"
          "button window=1 text=\"Favorites\" visible=1 clsid=" +
          c +
          "\n"
          "press window=1 button=\"Favorites\"\n"
          "object create window=1 role=button clsid=" +
          c +
          "\n"
          "fakeplugin setsite site\n"
          "object setsite window=1 role=button clsid=" +
          c +
          " result=0x00000000\n"
          "fakeplugin exec\n"
          "navigate window=1 url=\"http://localhost/registration.jsp?action=Navigation&param=0\"\n"
          "messagebox caption=\"Fake plugin\" text=\"Open the options?\" buttons=yesno "
          "icon=question owner=0 answer=yes\n"
          "dialog create window=1001 template=900 modal owner=0 caption=\"Fake options\"\n"
          "dialog show window=1001 template=900 caption=\"Fake options\" width=186 height=122\n"
          "control window=1001 id=10 kind=checkbox text=\"Enabled\" value=1 enabled=1 visible=1 "
          "rect=12,13,120,29\n"
          "control window=1001 id=11 kind=edit text=\"first\" enabled=1 visible=1 "
          "rect=12,35,165,58\n"
          "control window=1001 id=1 kind=defbutton text=\"OK\" enabled=1 visible=1 "
          "rect=90,68,165,91\n"
          "dialog activate window=1001 template=900\n"
          "user type window=1001 id=11 text=\"hello\"\n"
          "control window=1001 id=11 kind=edit text=\"hello\" enabled=1 visible=1 "
          "rect=12,35,165,58\n"
          "user click window=1001 id=10\n"
          "control window=1001 id=10 kind=checkbox text=\"Enabled\" value=0 enabled=1 visible=1 "
          "rect=12,13,120,29\n"
          "user click window=1001 id=1\n"
          "dialog end window=1001 template=900 result=1\n"
          "dialog destroy window=1001 template=900\n"
          "fakeplugin dialog result=1 check=0 text=hello\n"
          "exec window=1 button=\"Favorites\" status=0x00000000 flags=2 result=0x00000000\n"
          "fakeplugin timer tick=20000\n"
          "fakeplugin timer tick=40000\n"
          "clock tick=45000\n"
          "window close 1\n"
          "fakeplugin setsite null\n"
          "object setsite window=1 role=button clsid=" +
          c +
          " site=null result=0x00000000\n"
          "object release window=1 role=button clsid=" +
          c +
          " references=0\n"
          "fakeplugin setsite null\n"
          "object setsite window=1 role=helper clsid=" +
          c +
          " site=null result=0x00000000\n"
          "object release window=1 role=helper clsid=" +
          c +
          " references=0\n"
          "echo done\n"
          "library unload path=\"LIB\" canunloadnow=0x00000000\n"
          "fakeplugin detach objects=0\n"
          "quit\n");
}

// Copies of the program under other names: the upper-case IEXPLORE.EXE still makes the plugin
// report browser and run its timer, explorer.exe makes it report other with no timer.
TEST_F(HostTest, TheExecutableNameDecidesWhetherItIsTheBrowser) {
  registerFake();
  struct Row {
    const char* name;
    const char* attach;
    bool ticks;
  } rows[] = {
      {"IEXPLORE.EXE", "fakeplugin attach host=IEXPLORE.EXE browser\n", true},
      {"explorer.exe", "fakeplugin attach host=explorer.exe other\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto copy = dir_.path() / row.name;
    std::filesystem::copy_file(kBin / "iexplore.exe", copy,
                               std::filesystem::copy_options::overwrite_existing);
    // advance 20s reaches the first timer tick, seen at 20000 in the session test above.
    Outcome r = iexplore("open\nadvance 20s\nquit\n", copy);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(row.attach), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("fakeplugin timer") != std::string::npos, row.ticks) << r.output;
  }
}

// On the real clock with FAKEPLUGIN_TIMER_MS set to 20 for the child, a timer tick is expected
// during the 300 ms sleep; the second command, advance, is refused, so the exit status is 1.
TEST_F(HostTest, RealClockTimersFireWhileSleeping) {
  registerFake();
  unsetenv("QUORVANE_CLOCK");
  setenv("FAKEPLUGIN_TIMER_MS", "20", 1);
  Outcome r = iexplore("sleep 300ms\nadvance 1s\n");
  // Removed before the checks, so a failing expectation does not leave it set.
  unsetenv("FAKEPLUGIN_TIMER_MS");
  EXPECT_EQ(r.status, 1);  // advance needs the virtual clock
  EXPECT_NE(r.output.find("clock=real"), std::string::npos);
  EXPECT_NE(r.output.find("fakeplugin timer tick="), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("error line=2 text=\"advance needs the virtual clock"),
            std::string::npos);
}

// With nothing registered there is no helper object and no Favorites button. Each bad line is
// reported with its number and the run goes on to status 1; the comment and blank lines print
// nothing but still count, and the window is closed at the end of input.
TEST_F(HostTest, NothingRegisteredAndBadCommands) {
  Outcome r = iexplore(
      "open\n"
      "press 1\n"
      "close 2\n"
      "advance soon\n"
      "ui click 1\n"
      "fly\n"
      "# a comment\n"
      "\n"
      "offline\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "start executable=\"iexplore.exe\" clock=virtual ui=console\n"
            "window open 1\n"
            "error line=2 text=\"window 1 has no button \\\"Favorites\\\"\"\n"
            "error line=3 text=\"no window 2\"\n"
            "error line=4 text=\"advance needs a duration such as 250ms, 20s, 5m or 1h\"\n"
            "error line=5 text=\"the console user interface takes no user actions\"\n"
            "error line=6 text=\"unknown command fly (see --help)\"\n"
            "connection offline\n"
            "window close 1\n"
            "quit\n");
  // offline leaves a marker file under the prefix, and a later run with online removes it, so the
  // state carries over between runs.
  const auto marker = platform::prefixRoot() / "run" / "offline";
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(iexplore("online\n").status, 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(run(kBin / "iexplore.exe", {"--help"}).status, 0);
  // An unknown argument exits with 2 before anything runs.
  EXPECT_EQ(run(kBin / "iexplore.exe", {"--bogus"}).status, 2);
}

// Three broken registrations, each reported without stopping the window from opening: a class
// whose library file does not exist, a helper key whose class has no key, and a key name that is
// no class identifier.
TEST_F(HostTest, BrokenRegistrationsAreReportedAndSkipped) {
  using platform::RegKey;
  using platform::RegRoot;
  const std::string missing = "{11111111-2222-3333-4444-555555555555}";
  const std::string helpers =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
  RegKey key;
  // A helper whose library does not exist, one without a class key, and a key
  // that is no class identifier.
  ASSERT_EQ(RegKey::create(RegRoot::ClassesRoot, "CLSID\\" + kFakeClass + "\\InprocServer32", &key),
            platform::kOk);
  // The path names a file in the scratch directory that is never created.
  key.setString("", (dir_.path() / "libgone.so").string());
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, helpers + kFakeClass, &key), platform::kOk);
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, helpers + missing, &key), platform::kOk);
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, helpers + "junk", &key), platform::kOk);
  Outcome r = iexplore("open\n");
  EXPECT_EQ(r.status, 0);
  auto has = [&](const std::string& text) { return r.output.find(text) != std::string::npos; };
  EXPECT_TRUE(has("library error path=")) << r.output;
  EXPECT_TRUE(
      has("object error window=1 role=helper clsid=" + missing + " text=\"class not registered"))
      << r.output;
  EXPECT_TRUE(has("registry problem \"helper object key junk is not a class identifier\""));
  // After the reported errors the window still closes and the program quits normally.
  EXPECT_TRUE(has("window close 1\nquit\n")) << r.output;
}

}  // namespace

namespace {

// A button with Exec and no object is listed with visible=0 from "Default Visible"="No", and
// pressing it prints an exec line with run=; press 1 without text reaches it as well, since it is
// the only button.
TEST_F(HostTest, ProgramButtonsAreReportedAndPressedByText) {
  using platform::RegKey;
  using platform::RegRoot;
  const std::string extensions = "Software\\Microsoft\\Internet Explorer\\Extensions\\";
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine,
                           extensions + "{AAAAAAAA-0000-0000-0000-000000000001}", &key),
            platform::kOk);
  key.setString("ButtonText", "Notes");
  key.setString("Default Visible", "No");
  // The backslash appears doubled in the expected output because exec paths are quoted.
  key.setString("Exec", "C:\\notes.exe");
  // Neither an object nor a program: skipped.
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine,
                           extensions + "{AAAAAAAA-0000-0000-0000-000000000002}", &key),
            platform::kOk);
  // A key with only ButtonText gets no button and is reported as a registry problem instead.
  key.setString("ButtonText", "Empty");
  Outcome r = iexplore("open\npress 1\npress 1 Notes\n");
  EXPECT_EQ(r.status, 0);  // the only button is the default one
  EXPECT_EQ(r.output,
            "start executable=\"iexplore.exe\" clock=virtual ui=console\n"
            "window open 1\n"
            "button window=1 text=\"Notes\" visible=0 exec=\"C:\\\\notes.exe\"\n"
            "registry problem \"extension {AAAAAAAA-0000-0000-0000-000000000002} has neither "
            "ClsidExtension nor Exec\"\n"
            "press window=1 button=\"Notes\"\n"
            "exec window=1 button=\"Notes\" run=\"C:\\\\notes.exe\"\n"
            "press window=1 button=\"Notes\"\n"
            "exec window=1 button=\"Notes\" run=\"C:\\\\notes.exe\"\n"
            "window close 1\n"
            "quit\n");
}

}  // namespace
