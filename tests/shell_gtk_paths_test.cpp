// The folders the WebKitGTK backend's path resolver reports, over a home of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/shell.h"
#include "support/temp_dir.h"

using namespace qel;
using shell::SaveKind;

TEST(GtkPaths, SaveDialogsStartInTheFolderForTheKindElseDownloadsElseHome) {
  test::TempDir home;
  // GLib reads the home folder once: set before anything asks for it
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  test::write_text(home / ".config/user-dirs.dirs",
                   "XDG_PICTURES_DIR=\"$HOME/图片\"\nXDG_VIDEOS_DIR=\"$HOME/视频\"\n"
                   "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
  std::filesystem::create_directories(home / "图片");
  std::filesystem::create_directories(home / "下载");
  auto paths = shell::create_path_resolver();

  // no Videos folder on disk
  EXPECT_EQ(paths->save_dir(SaveKind::image), home / "图片");
  EXPECT_EQ(paths->save_dir(SaveKind::video), home / "下载");
  EXPECT_EQ(paths->save_dir(SaveKind::other), home / "下载");

  std::filesystem::create_directories(home / "视频");
  EXPECT_EQ(paths->save_dir(SaveKind::video), home / "视频");

  // a folder turned off points at home; with no Downloads either, home it is
  test::write_text(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  std::filesystem::remove(home / "下载");
  EXPECT_EQ(paths->save_dir(SaveKind::image), home.path());
  EXPECT_EQ(paths->save_dir(SaveKind::other), home.path());
}
