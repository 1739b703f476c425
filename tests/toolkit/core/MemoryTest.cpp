// How much memory a picture may take: the control groups' limits as the
// process's own group and those above it set them, and the account that
// counts what a picture takes as it goes.
#include "Memory.h"

#include "ChildProcess.h"
#include "Error.h"
#include "Thrown.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds small file trees in a temporary folder, runs the control group lookup against them, and
// then checks the account that counts memory as it is taken. The lookup gets the folder's path in
// place of the system root, so each case decides which /proc and /sys files exist. One test
// rewrites a single tree between lookups, so each of its checks depends on the writes before it.
// The account tests need no files, and one of them runs in a child process, which keeps its
// address space limit out of the test program.
struct FileText {
    const char* path;
    const char* text;
};

// A folder standing for the root of the file system, with these files.
class FakeRoot {
public:
    explicit FakeRoot(const std::vector<FileText>& files) {
        for (const FileText& f : files)
            write(f);
    }
    std::string path() const { return dir_.path().toStdString(); }

    // Missing parent folders are made, and a file already there is replaced whole, which lets a
    // test change a limit or a use between two lookups.
    void write(const FileText& f) const {
        // The path is appended as it stands, so it has to begin with a slash.
        const QString path = dir_.path() + QString::fromUtf8(f.path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ADD_FAILURE() << "cannot write " << f.path;
        // The file is closed as it goes out of scope, so a lookup right after this call reads the
        // full text.
        file.write(f.text);
    }
    void removeFolder(const char* path) const {
        QDir(dir_.path() + QString::fromUtf8(path)).removeRecursively();
    }

private:
    // Deletes the folder and its files along with the FakeRoot, so a path taken from path() must
    // not outlive it.
    QTemporaryDir dir_;
};

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted, the fifth is
// where it is mounted, and the type follows the dash. Under v1 the last field names the
// controller, so the lookup has to pick the memory line and pass over the cpu one.
constexpr const char* V1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 36 0:37 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
constexpr const char* V2Mounts = "30 23 0:26 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";

// What is left is the smallest room of any group on the way up, where room is limit less use, and
// inactive file cache does not count as use. In the first v1 case /jobs leaves 800000 - (700000 -
// 300000) = 400000 and /jobs/one leaves 900000, so 400000 is expected. A use above its limit,
// 350000 of 300000, gives 0 and must not wrap around.
TEST(ControlGroupMemory, EveryGroupFromTheProcessesOwnUpCounts) {
    const struct {
        const char* name;
        std::vector<FileText> files;
        std::uint64_t left;
    } cases[] = {
        {"no control groups", {}, NoMemoryCap},
        {"v1: the group above is tighter, inactive file cache left out",
         {{"/proc/self/cgroup", "5:cpu:/\n4:memory:/jobs/one\n0::/\n"},
          {"/proc/self/mountinfo", V1Mounts},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "5000000000\n"},
          {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "800000\n"},
          {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "700000\n"},
          {"/sys/fs/cgroup/memory/jobs/memory.stat", "cache 1\ntotal_inactive_file 300000\n"},
          {"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "1000000\n"},
          {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "100000\n"}},
         400000},
        {"v1: the process's own group is tighter",
         {{"/proc/self/cgroup", "4:memory:/jobs/one\n"},
          {"/proc/self/mountinfo", V1Mounts},
          {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "8000000\n"},
          {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "100000\n"},
          {"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "300000\n"},
          {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "350000\n"}},
         0},
        {"v2: a limit above the group, \"max\" on the group",
         {{"/proc/self/cgroup", "0::/user/session\n"},
          {"/proc/self/mountinfo", V2Mounts},
          {"/sys/fs/cgroup/user/memory.max", "2000000\n"},
          {"/sys/fs/cgroup/user/memory.current", "600000\n"},
          {"/sys/fs/cgroup/user/memory.stat", "anon 1\ninactive_file 100000\n"},
          {"/sys/fs/cgroup/user/session/memory.max", "max\n"},
          {"/sys/fs/cgroup/user/session/memory.current", "500000\n"}},
         1500000},
        {"v2 in a container: the mount shows the group itself",
         {{"/proc/self/cgroup", "0::/docker/abc\n"},
          {"/proc/self/mountinfo",
           "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/memory.max", "50000\n"},
          {"/sys/fs/cgroup/memory.current", "20000\n"}},
         30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no file of an earlier one can be found.
        const FakeRoot root(c.files);
        EXPECT_EQ(controlGroupMemoryLeft(root.path()), c.left);
    }
}

TEST(ControlGroupMemory, FollowsTheProcessToOtherGroupsAndMounts) {
    const FakeRoot root({{"/proc/self/cgroup", "0::/a\n"},
                         {"/proc/self/mountinfo", V2Mounts},
                         {"/sys/fs/cgroup/a/memory.max", "1000\n"},
                         {"/sys/fs/cgroup/a/memory.current", "100\n"},
                         {"/sys/fs/cgroup/b/memory.max", "5000\n"},
                         {"/sys/fs/cgroup/b/memory.current", "1000\n"}});
    EXPECT_EQ(controlGroupMemoryLeft(root.path()), 900u);
    // Limits and use are read every time.
    root.write({"/sys/fs/cgroup/a/memory.current", "600\n"});
    EXPECT_EQ(controlGroupMemoryLeft(root.path()), 400u);
    // Moved to another group.
    root.write({"/proc/self/cgroup", "0::/b\n"});
    EXPECT_EQ(controlGroupMemoryLeft(root.path()), 4000u);
    // The hierarchy mounted elsewhere, the folder it was at gone.
    root.write({"/proc/self/mountinfo",
                "30 23 0:26 / /sys/fs/cgroup2 rw,relatime - cgroup2 cgroup2 rw\n"});
    root.write({"/sys/fs/cgroup2/b/memory.max", "3000\n"});
    root.write({"/sys/fs/cgroup2/b/memory.current", "1000\n"});
    // With the old folder gone, only a lookup that reads mountinfo again finds group b, where 3000
    // - 1000 leaves 2000.
    root.removeFolder("/sys/fs/cgroup");
    EXPECT_EQ(controlGroupMemoryLeft(root.path()), 2000u);
    // No group limits any more.
    root.write({"/sys/fs/cgroup2/b/memory.max", "max\n"});
    EXPECT_EQ(controlGroupMemoryLeft(root.path()), NoMemoryCap);
}

TEST(MemoryAccount, TakesUpToItsCap) {
    MemoryAccount account(3000);
    account.take(1000);
    account.take(2000);
    // Reaching the cap exactly is allowed; only going past it fails.
    EXPECT_EQ(account.taken(), 3000u);
    // Past the cap.
    EXPECT_EQ(thrownMessage([&] { account.take(1); }), QStringLiteral("Out of memory"));
    account.give(500);
    // This also shows that the failed take counted nothing: 3000 - 500 + 500 just fits, while a
    // total left at 3001 would go past the cap here.
    EXPECT_NO_THROW(account.take(500));
}

// Past what the process can have, a piece fails before it is taken.
TEST(MemoryAccount, AsksTheProcessForWhatItTakes) {
    const int status = test_support::exitStatusInChild([] {
        // Status 10 means that the limit could not be set, so the account was not tested at all.
        if (!test_support::limitAddressSpaceToRoomFor(64u << 20)) return 10;
        MemoryAccount account;
        account.take(std::uint64_t(16) << 20);
        // The account has no cap of its own here, so the failure has to come from the process: 16
        // MiB fits in the room of 64 MiB, 1 GiB does not.
        const std::optional<Error> error =
            caughtError([&] { account.take(std::uint64_t(1) << 30); });
        if (!error) return 1;
        if (error->message() != QStringLiteral("Out of memory")) return 2;
        // The failed piece must not be counted, so the total is still the first 16 MiB.
        return account.taken() == std::uint64_t(16) << 20 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: no failure, 2: another failure, 3: counted wrong";
}

} // namespace
