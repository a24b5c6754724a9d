/*
 * Tests of movePath and of fault injection in the file calls. Moves of files and whole folders
 * succeed, and a move onto an existing path fails with kAlreadyExists, leaving the target's text
 * as it was. A missing source gives kPathNotFound, and an injected FileMove fault makes a move
 * fail with that fault's code. The second test does its writes in a forked child, so a fault that
 * kills the process ends only the child.
 */
#include "platform/moves.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

TEST(Moves, MovesFilesAndFoldersButNeverReplaces) {
  testsupport::TempPrefix prefix;
  const std::filesystem::path root = prefix.path();
  ASSERT_TRUE(ensureDirectory(root / "a" / "inner"));
  ASSERT_TRUE(writeWholeFile(root / "a" / "inner" / "x.url", "x"));
  ASSERT_TRUE(writeWholeFile(root / "taken", "old"));

  EXPECT_TRUE(movePath(root / "a", root / "b"));
  std::string text;
  EXPECT_TRUE(readWholeFile(root / "b" / "inner" / "x.url", &text));
  EXPECT_EQ(text, "x");

  ASSERT_TRUE(writeWholeFile(root / "new", "new"));
  EXPECT_FALSE(movePath(root / "new", root / "taken"));
  EXPECT_EQ(lastError(), kAlreadyExists);
  EXPECT_TRUE(readWholeFile(root / "taken", &text));
  EXPECT_EQ(text, "old");

  EXPECT_FALSE(movePath(root / "missing", root / "elsewhere"));
  EXPECT_EQ(lastError(), kPathNotFound);

  // An armed FileMove fault makes the move report kAccessDenied; the source still existing after
  // clearFaults shows that the refused move left it in place.
  injectFault(FaultSite::FileMove, kAccessDenied, "refused");
  EXPECT_FALSE(movePath(root / "new", root / "refused"));
  EXPECT_EQ(lastError(), kAccessDenied);
  clearFaults();
  EXPECT_TRUE(std::filesystem::exists(root / "new"));
  EXPECT_TRUE(flushFileSystem(root));
}

TEST(Moves, AKillFaultEndsTheProcessAtTheCountedCall) {
  testsupport::TempPrefix prefix;
  const std::filesystem::path root = prefix.path();
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.fork([&] {
    setenv("QUORVANE_FAULTS", "file-write=kill@step#2", 1);
    for (int i = 0; i < 5; ++i) writeWholeFile(root / ("step" + std::to_string(i)), "x");
    return 0;
  }));
  // The child is ended by SIGKILL instead of returning 0, so wait gives -1. step1 existing and
  // step2 missing shows the kill came between those two writes.
  EXPECT_EQ(child.wait(std::chrono::milliseconds::max()), -1);
  EXPECT_EQ(child.endSignal(), SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(root / "step1"));
  EXPECT_FALSE(std::filesystem::exists(root / "step2"));
}

}  // namespace
}  // namespace platform
