// The mount as a program runs it in its own process: every engine call through the caller's
// executor, told when the mount changed the bank and telling the mount when the bank changed
// elsewhere, a busy executor answered with EBUSY instead of a wait, and Stop from another
// thread ending it while a program still holds a file open in the folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "MountProcess.h"
#include "mount/BankMount.h"
#include "support/Bytes.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {
namespace {

class WorkerExecutor : public mount::MountExecutor {
  public:
    WorkerExecutor(BankEngine& engine, Bank& bank) : m_inner(engine, bank) {}
    bool Run(const Call& call) override {
        if (busy) return false;
        return m_inner.Run(call);
    }
    void BankChanged() override { ++changes; }

    std::atomic<bool> busy{false};
    std::atomic<int> changes{0};

  private:
    mount::DirectExecutor m_inner;
};

TEST(InProcessMount, ExecutorSeamAndStopFromAnotherThread) {
    if (const std::string why = FuseMissing(); !why.empty())
        GTEST_SKIP() << "FUSE tests skipped: " << why;
    ScratchDir dir;
    RecordingEvents events;
    BankEngine engine(events);
    Bank bank;
    bank.InitNew(dir / "b.bnk", 96, "secret");
    ASSERT_TRUE(engine.CreateBank(bank));
    std::filesystem::create_directory(dir / "mnt");
    std::filesystem::create_directory(dir / "work");
    WorkerExecutor executor(engine, bank);
    mount::MountOptions options;
    options.mountPoint = dir / "mnt";
    options.bankPath = dir / "b.bnk";
    options.workRoot = dir / "work";
    mount::BankMount m(executor, options);
    m.Mount();
    std::thread server([&] { m.Serve(); });
    const std::string at = m.MountPoint() + "/";

    const Bytes data = RandomBytes(123456, 1);
    WriteAll(at + "a.bin", data);
    EXPECT_GE(executor.changes, 1);
    EXPECT_EQ(ReadAll(at + "a.bin"), data);

    // A request the executor cannot take now is answered at once.
    executor.busy = true;
    EXPECT_NE(::mkdir((at + "later").c_str(), 0700), 0);
    EXPECT_EQ(errno, EBUSY);
    executor.busy = false;

    // The window added a file itself: the next request sees it.
    WriteAll(dir / "b.txt", RandomBytes(10, 2));
    ASSERT_TRUE(executor.Run(
        [&](BankEngine& e, Bank& b) { ASSERT_TRUE(e.AddFile(b, dir / "b.txt", "\\")); }));
    m.BankChangedElsewhere();
    EXPECT_EQ(Entries(m.MountPoint()), (std::set<std::string>{"a.bin", "b.txt"}));

    // A program still inside the folder does not hold the stop up.
    const int fd = ::open((at + "a.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    m.Stop();
    server.join();
    ::close(fd);
    EXPECT_FALSE(MountedAt(m.MountPoint()));
    EXPECT_TRUE(Entries(dir / "work").empty());
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_EQ(engine.ListFiles(reopened).size(), 2u);
}

}  // namespace
}  // namespace cofferlane::test
