// A file seen through its shared mapping: writes show at once, and a file cut short under
// the mapping answers false where its pages went, instead of ending the program.
#include "engine/file/mapped_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dbf {
namespace {

constexpr int64_t kViewPage = 4096;

// A file of `pages` pages of 4 KB, page n filled with the byte 'a' + n.
int MakeViewedFile(const std::string& path, int pages) {
  const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  for (int n = 0; n < pages; ++n) {
    const std::vector<uint8_t> page(size_t(kViewPage), uint8_t('a' + n));
    EXPECT_EQ(::pwrite(handle, page.data(), page.size(), n * kViewPage), kViewPage);
  }
  return handle;
}

TEST(MappedView, ShowsWhatTheFileHoldsNowAndAnswersFalseWhereItWasCutShort) {
  kv_test::TTempDir dir;
  const std::string path = dir.File("viewed.bin");
  const int handle = MakeViewedFile(path, 3);
  TMappedView view;
  ASSERT_TRUE(view.Map(handle, 16 * kViewPage));  // room to grow
  EXPECT_EQ(view.Length(), 16 * kViewPage);
  uint8_t bytes[4] = {};
  ASSERT_TRUE(view.Read(bytes, 4, 2 * kViewPage));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "cccc");

  // Another handle's write shows at once.
  const int writer = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::pwrite(writer, "KVCH", 4, 2 * kViewPage + 8), 4);
  EXPECT_TRUE(view.Holds(reinterpret_cast<const uint8_t*>("KVCH"), 4, 2 * kViewPage + 8));
  EXPECT_FALSE(view.Holds(reinterpret_cast<const uint8_t*>("cccc"), 4, 2 * kViewPage + 8));

  struct TCase {
    const char* Name;
    int64_t Size;      // the file's size now
    int64_t Position;  // of four bytes read
    bool Reads;
  };
  const TCase cases[] = {
      {"beyond the end, within the mapping", 3 * kViewPage, 5 * kViewPage, false},
      {"beyond the mapping", 3 * kViewPage, 16 * kViewPage - 2, false},
      {"a page cut away", 100, 2 * kViewPage, false},
      {"the first page, cut within it", 100, 96, true},
      {"the file emptied", 0, 0, false},
      {"grown again over the page", 6 * kViewPage, 5 * kViewPage, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(::ftruncate(writer, c.Size), 0);
    EXPECT_EQ(view.Read(bytes, 4, c.Position), c.Reads);
    const uint8_t zeros[4] = {};
    EXPECT_EQ(view.Holds(zeros, 4, c.Position), c.Reads && c.Position >= 3 * kViewPage);
  }
  view.Unmap();
  EXPECT_EQ(view.Length(), 0);
  EXPECT_FALSE(view.Read(bytes, 4, 0));
  ::close(writer);
  ::close(handle);
}

int gProgramsSignal = 0;
void ProgramsOwnHandler(int signal) { gProgramsSignal = signal; }

// A SIGBUS outside the view's reads goes where it went before the view was mapped: to the
// program's own handler, or, without one, it ends the program. A handler the program puts
// in place after a mapping stays behind the view's at the next mapping.
TEST(MappedViewDeathTest, ASignalOutsideItsReadsGoesWhereItWentBefore) {
  kv_test::TTempDir dir;
  const std::string path = dir.File("viewed.bin");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's handler was there before: it reports the signal and ends the program.
  const auto ended = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
#else
  const auto ended = ::testing::KilledBySignal(SIGBUS);
#endif
  EXPECT_EXIT(
      {
        TMappedView view;
        view.Map(MakeViewedFile(path, 1), kViewPage);
        raise(SIGBUS);
      },
      ended, "");
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "handler before the mapping" : "handler after a mapping");
    EXPECT_EXIT(
        {
          TMappedView view;
          if (!before) view.Map(MakeViewedFile(path, 1), kViewPage);
          signal(SIGBUS, ProgramsOwnHandler);
          view.Map(MakeViewedFile(path, 1), kViewPage);
          uint8_t byte = 0;
          if (!view.Read(&byte, 1, 0) || byte != 'a') _exit(1);
          raise(SIGBUS);
          _exit(gProgramsSignal == SIGBUS ? 7 : 2);
        },
        ::testing::ExitedWithCode(7), "");
  }
}

}  // namespace
}  // namespace dbf
