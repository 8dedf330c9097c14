#include "core/text/handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace tarmelin {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

// A descriptor handed from owner to owner is closed once, by the last one,
// and a released one is left to the caller.
TEST(FileHandle, ClosesOnceWhateverWayItIsHandedOn) {
  const int fd = OpenNull();
  ASSERT_GE(fd, 0);
  {
    FileHandle first(fd);
    FileHandle second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    FileHandle third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));

  const int kept = OpenNull();
  {
    FileHandle handle(kept);
    EXPECT_EQ(handle.release(), kept);
  }
  EXPECT_TRUE(IsOpen(kept));

  const int replaced = OpenNull();
  FileHandle handle(replaced);
  handle.reset(kept);
  EXPECT_FALSE(IsOpen(replaced));
  handle.reset();
  EXPECT_FALSE(IsOpen(kept));
}

TEST(FolderHandle, ClosesTheListing) {
  FolderHandle dir(::opendir("."));
  ASSERT_NE(dir.get(), nullptr);
  const int fd = ::dirfd(dir.get());
  EXPECT_TRUE(IsOpen(fd));
  dir.reset();
  EXPECT_EQ(dir.get(), nullptr);
  EXPECT_FALSE(IsOpen(fd));
}

}  // namespace
}  // namespace tarmelin
