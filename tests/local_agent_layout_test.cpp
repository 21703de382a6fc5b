/*
 * Pins down how the data folder and the service's project folder are chosen from environment
 * variables, the resolver's paths and the working directory. The data folder rows go from the
 * variable to the roaming folder to a relative path. The project folder rows build real
 * directories in a temporary tree, then disqualify the current winner by deleting its main.py, so
 * that the next candidate shows. The fixture changes the working directory of the whole process,
 * so its tests cannot share a process with others running at the same time.
 */
#include "local_agent/layout.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qel::local_agent {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_text;

// The variable's value is used whole, while the roaming folder gets the application's subfolders
// appended.
TEST(DataDirTest, VariableThenRoamingFolderThenRelativeFallback) {
  shell::FixedPaths paths;
  paths.roaming = "/home/u/.local/share";
  {
    ScopedEnv env(kDataDirVar, "/data/agent");
    EXPECT_EQ(resolve_data_dir(paths), fs::path("/data/agent"));  // nothing appended
  }
  {
    ScopedEnv env(kDataDirVar, "/data/\xff");  // not valid UTF-8: ignored
    EXPECT_EQ(resolve_data_dir(paths), fs::path("/home/u/.local/share/com.dorvanta.qel-desktop/live-agent"));
  }
  ScopedEnv env(kDataDirVar, nullptr);
  EXPECT_EQ(resolve_data_dir(paths), fs::path("/home/u/.local/share/com.dorvanta.qel-desktop/live-agent"));
  paths.roaming.reset();
  EXPECT_EQ(resolve_data_dir(paths), fs::path("live-agent-data/live-agent"));
}

// A tree where the process runs from tmp/work/a/b.
class LiveAgentRootTest : public ::testing::Test {
 protected:
  // The old directory is saved in the initialiser list, before the body changes it. The destructor
  // goes back first, so the process no longer stands inside the tree when tmp_ is destroyed.
  LiveAgentRootTest() : old_cwd_(fs::current_path()) {
    fs::create_directories(tmp_ / "work/a/b");
    fs::current_path(tmp_ / "work/a/b");
  }
  ~LiveAgentRootTest() override { fs::current_path(old_cwd_); }
  // With with_main false the folder exists but does not qualify. The canonical path is returned
  // because the resolver's answer for a candidate is compared in that form.
  fs::path project(const fs::path& rel, bool with_main = true) {
    fs::create_directories(tmp_ / rel);
    if (with_main) write_text(tmp_ / rel / "main.py", "");
    return fs::canonical(tmp_ / rel);
  }
  TempDir tmp_;
  fs::path old_cwd_;
  // Both variables start cleared, so the environment of whoever runs the tests cannot supply a
  // candidate.
  ScopedEnv dir_var_{kLiveAgentDirVar, nullptr};
  ScopedEnv src_var_{kSourceDirVar, nullptr};
  shell::FixedPaths paths_;
};

TEST_F(LiveAgentRootTest, BundledCopyWinsOverEveryCandidate) {
  project("work/ai-live-client");
  fs::path dev = project("dev");
  ScopedEnv env(kLiveAgentDirVar, dev);
  paths_.resource = tmp_ / "res";
  write_text(tmp_ / "res/live-agent/main.py", "");
  auto root = resolve_live_agent_root(paths_);
  EXPECT_EQ(root.path, tmp_ / "res/live-agent");  // taken as it is
  EXPECT_TRUE(root.bundled);
}

// The order shown is the directory variable, "../../ai-live-client", the folder two levels above
// the source variable, "../ai-live-client", and finally a bare relative name.
TEST_F(LiveAgentRootTest, CandidateOrder) {
  paths_.resource = tmp_ / "res";
  fs::create_directories(tmp_ / "res/live-agent");  // no main.py: not bundled
  fs::path dev = project("dev");
  fs::path relative = project("work/ai-live-client");  // "../../ai-live-client" from work/a/b
  fs::path from_source = project("src-parent/ai-live-client");
  project("work/a/b/ai-live-client", false);  // exists but without main.py
  // Two steps up from src-parent/x/native is src-parent, where from_source lies.
  fs::create_directories(tmp_ / "src-parent/x/native");
  ScopedEnv src(kSourceDirVar, tmp_ / "src-parent/x/native");

  {
    ScopedEnv env(kLiveAgentDirVar, dev);
    EXPECT_EQ(resolve_live_agent_root(paths_).path, dev);
  }
  {
    ScopedEnv env(kLiveAgentDirVar, tmp_ / "work/a/b/ai-live-client");  // skipped: no main.py
    auto root = resolve_live_agent_root(paths_);
    EXPECT_EQ(root.path, relative);
    EXPECT_FALSE(root.bundled);
  }
  // Only main.py goes and the folder stays, so the candidate loses by the missing file.
  fs::remove(relative / "main.py");
  EXPECT_EQ(resolve_live_agent_root(paths_).path, from_source);
  fs::remove(from_source / "main.py");
  project("work/a/ai-live-client");  // cwd joined with "../ai-live-client"
  EXPECT_EQ(resolve_live_agent_root(paths_).path, fs::canonical(tmp_ / "work/a/ai-live-client"));
  fs::remove(tmp_ / "work/a/ai-live-client/main.py");
  auto none = resolve_live_agent_root(paths_);
  // Finding nothing is not reported as an error: the caller gets this relative path and has to
  // notice for itself that no main.py is there.
  EXPECT_EQ(none.path, fs::path("ai-live-client"));
  EXPECT_FALSE(none.bundled);
}

}  // namespace
}  // namespace qel::local_agent
