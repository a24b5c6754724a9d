// The reg console tool, run as a program on a temporary prefix.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

// Result of one tool run. exitCode stays -1 when the child could not be started, so a failed
// launch is told apart from both success and an error exit.
struct RegRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Starts the tool as a child in a fresh temporary directory, with stdin taken from a file and
// stdout and stderr redirected to files. It waits with no time limit, then reads both output files
// back; if a file is absent, the matching field stays empty.
RegRun runReg(const std::vector<std::string>& args, const std::string& input = "") {
  testsupport::TempDir io;
  // The input file is written even when input is empty, so the child always has a stdin. The
  // confirmation prompts of delete and export read their answer from it.
  writeWholeFile(io.path() / "in", input);
  testsupport::ChildSetup setup;
  setup.inputFile = io.path() / "in";
  setup.outputFile = io.path() / "out";
  setup.errorFile = io.path() / "err";
  // The tool's own path goes first as argv[0], followed by the caller's arguments unchanged.
  std::vector<std::string> argv = {QUORVANE_REG_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  RegRun run;
  testsupport::ChildProcess reg;
  if (reg.start(argv, setup)) run.exitCode = reg.wait(std::chrono::milliseconds::max());
  readWholeFile(io.path() / "out", &run.out);
  readWholeFile(io.path() / "err", &run.err);
  return run;
}

// Uses the short root name, which the tool must resolve. The test then opens the same key by root
// and relative path.
const std::string kKey = "HKCU\\Software\\Veltrane Inc.\\Quorvane\\Explorer";

TEST(RegTool, AddsValuesThatTheRegistryReadsBack) {
  testsupport::TempPrefix prefix;
  struct Row {
    std::vector<std::string> args;
    const char* name;
    uint32_t type;
    std::string bytes;
  } rows[] = {
      {{"/v", "server", "/d", "example.org/data"}, "server", kRegSz, std::string("example.org/data\0", 17)},
      {{"/v", "server_port", "/t", "REG_DWORD", "/d", "8080"}, "server_port", kRegDword,
       std::string("\x90\x1F\0\0", 4)},
      {{"/v", "inscount", "/t", "reg_dword", "/d", "0xFFFFFFFF"}, "inscount", kRegDword,
       std::string("\xFF\xFF\xFF\xFF", 4)},
      {{"/v", "Order", "/t", "REG_BINARY", "/d", "0800FFab"}, "Order", kRegBinary,
       std::string("\x08\x00\xFF\xAB", 4)},
      {{"/ve", "/d", "Caf\xC3\xA9"}, "", kRegSz, std::string("Caf\xE9\0", 5)},  // stored in 1252
  };
  // Each row adds one value through the tool, then reads it back in this process and compares type
  // and raw bytes. For example, "8080" as REG_DWORD is 0x1F90, stored low byte first as 90 1F 00
  // 00. REG_SZ bytes include the terminating zero.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"add", kKey};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RegRun run = runReg(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "The operation completed successfully.\n");
    RegKey key;
    // Reopened on every row; the first add is what creates the key.
    ASSERT_EQ(RegKey::open(RegRoot::CurrentUser, "Software\\Veltrane Inc.\\Quorvane\\Explorer", &key), kOk);
    RegValue value;
    ASSERT_EQ(key.readValue(row.name, &value), kOk);
    EXPECT_EQ(value.type, row.type);
    EXPECT_EQ(value.data, row.bytes);
  }
  // 0x1FFFFFFFF needs 33 bits and so cannot fit a DWORD. The test expects exit code 1 and an
  // ERROR: line.
  RegRun bad = runReg({"add", kKey, "/v", "n", "/t", "REG_DWORD", "/d", "0x1FFFFFFFF"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("ERROR:"), std::string::npos);
}

TEST(RegTool, QueryPrintsAsTheWindowsToolDoes) {
  testsupport::TempPrefix prefix;
  RegKey key, sub;
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, "Software\\Q", &key), kOk);
  ASSERT_EQ(key.setString("server", "example.org"), kOk);
  ASSERT_EQ(key.setDword("sync_period", 15), kOk);
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, "Software\\Q\\Sub", &sub), kOk);

  RegRun all = runReg({"query", "HKCU\\Software\\Q"});
  EXPECT_EQ(all.exitCode, 0);
  // Each key is printed as a blank line and then the full root name and path. Its values follow,
  // indented four spaces with four-space separators. DWORDs print as lowercase hex (15 gives 0xf),
  // and each sub-key gets its own header.
  EXPECT_EQ(all.out,
            "\nHKEY_CURRENT_USER\\Software\\Q\n"
            "    server    REG_SZ    example.org\n"
            "    sync_period    REG_DWORD    0xf\n"
            "\nHKEY_CURRENT_USER\\Software\\Q\\Sub\n\n");
  // Value names match case-insensitively and print in their stored case. The long root name is
  // accepted like HKCU.
  RegRun one = runReg({"query", "HKEY_CURRENT_USER\\Software\\Q", "/v", "SERVER"});
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\Software\\Q\n    server    REG_SZ    example.org\n\n");
  // A missing key and a missing value give the same message and exit code 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"query", "HKCU\\Software\\Missing"},
        std::vector<std::string>{"query", "HKCU\\Software\\Q", "/v", "missing"}}) {
    RegRun missing = runReg(args);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "ERROR: The system was unable to find the specified registry key or value.\n");
  }
  EXPECT_EQ(runReg({"query", "HKXX\\Software"}).exitCode, 1);
}

TEST(RegTool, DeleteAsksUnlessForced) {
  testsupport::TempPrefix prefix;
  RegKey key, sub;
  // Creating Sub first also creates D, so the later delete of D must remove a non-empty tree.
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, "Software\\D\\Sub", &sub), kOk);
  ASSERT_EQ(RegKey::create(RegRoot::CurrentUser, "Software\\D", &key), kOk);
  ASSERT_EQ(key.setDword("a", 1), kOk);
  ASSERT_EQ(key.setDword("b", 2), kOk);

  // An answer of "n" declines the prompt: the tool exits 1 and the value stays. An answer of "yes"
  // confirms the delete.
  RegRun declined = runReg({"delete", "HKCU\\Software\\D", "/v", "a"}, "n\n");
  EXPECT_EQ(declined.exitCode, 1);
  RegValue value;
  EXPECT_EQ(key.readValue("a", &value), kOk);
  RegRun agreed = runReg({"delete", "HKCU\\Software\\D", "/v", "a"}, "yes\n");
  EXPECT_EQ(agreed.exitCode, 0);
  EXPECT_EQ(key.readValue("a", &value), kFileNotFound);
  // /f skips the prompt, but "a" is already gone, so the run still fails.
  EXPECT_EQ(runReg({"delete", "HKCU\\Software\\D", "/v", "a", "/f"}).exitCode, 1);

  // Without /v the whole key is deleted, including its sub-key.
  EXPECT_EQ(runReg({"delete", "HKCU\\Software\\D", "/f"}).exitCode, 0);
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, "Software\\D\\Sub", &sub), kFileNotFound);
  EXPECT_EQ(RegKey::open(RegRoot::CurrentUser, "Software\\D", &sub), kFileNotFound);
}

TEST(RegTool, ExportWritesARegFile) {
  testsupport::TempPrefix prefix;
  RegKey key, sub;
  ASSERT_EQ(RegKey::create(RegRoot::ClassesRoot, "CLSID\\{A}", &key), kOk);
  ASSERT_EQ(key.setString("", "IEBookmark \"x\""), kOk);
  ASSERT_EQ(key.setDword("n", 0x1F90), kOk);
  ASSERT_EQ(key.setValue("o", kRegBinary, "\x01\xFF", 2), kOk);
  ASSERT_EQ(RegKey::create(RegRoot::ClassesRoot, "CLSID\\{A}\\InprocServer32", &sub), kOk);
  ASSERT_EQ(sub.setString("", "C:\\x.dll"), kOk);
  ASSERT_EQ(sub.setValue("e", kRegExpandSz, "%P%\0", 4), kOk);

  auto file = prefix.path() / "out.reg";
  RegRun run = runReg({"export", "HKCR\\CLSID\\{A}", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string text;
  ASSERT_TRUE(readWholeFile(file, &text));
  // The expected file has CRLF line ends and a blank line after each key. The default value is
  // written as @, and quotes and backslashes in strings are escaped. A DWORD becomes eight hex
  // digits (0x1F90 gives dword:00001f90). Binary data becomes comma-separated lowercase hex.
  // REG_EXPAND_SZ is written as hex(2) bytes, including its zero.
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{A}]\r\n"
            "@=\"IEBookmark \\\"x\\\"\"\r\n"
            "\"n\"=dword:00001f90\r\n"
            "\"o\"=hex:01,ff\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\r\n"
            "@=\"C:\\\\x.dll\"\r\n"
            "\"e\"=hex(2):25,50,25,00\r\n\r\n");
  // The file now exists, so the tool asks before overwriting it. An answer of "no" gives exit 1;
  // /y overwrites without asking.
  EXPECT_EQ(runReg({"export", "HKCR\\CLSID\\{A}", file.string()}, "no\n").exitCode, 1);
  EXPECT_EQ(runReg({"export", "HKCR\\CLSID\\{A}", file.string(), "/y"}).exitCode, 0);
}

TEST(RegTool, HelpAndBadUsage) {
  RegRun help = runReg({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("reg query KEY"), std::string::npos);
  // No arguments, an unknown command and an unknown switch each give exit code 1.
  EXPECT_EQ(runReg({}).exitCode, 1);
  EXPECT_EQ(runReg({"frobnicate", "HKCU\\x"}).exitCode, 1);
  EXPECT_EQ(runReg({"add", "HKCU\\x", "/q"}).exitCode, 1);
}

}  // namespace
}  // namespace platform
