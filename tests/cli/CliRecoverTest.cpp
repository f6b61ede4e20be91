// cofferlane-cli recover, run as a user would, on banks damaged the way disks and careless
// tools damage them: the report must say what came back, what came back without its name or
// as an older copy, and what was lost, and the exit status must say whether anything was.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ScratchDir.h"

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

using cofferlane::test::ReadText;
using cofferlane::test::WriteText;

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class CliRecover : public ::testing::Test {
  protected:
    cofferlane::test::ScratchDir scratch;
    const std::string dir = scratch.Path();
    void SetUp() override { WriteText(P("pw"), "secret\n"); }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    Result Run(const std::vector<std::string>& args) {
        std::string command = Quoted(COFFERLANE_CLI);
        for (const auto& a : args) command += " " + Quoted(a);
        command += " --password-file " + Quoted(P("pw"));
        command += " >" + Quoted(P(".out")) + " 2>" + Quoted(P(".err")) + " </dev/null";
        const int st = std::system(command.c_str());
        Result r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = ReadText(P(".out"));
        r.err = ReadText(P(".err"));
        return r;
    }
    static std::string Random(std::size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }
    // A bank whose first file is a video (its first bytes those of its kind), then three small
    // files, one in a folder.
    std::string MakeBank() {
        video = "\x1A\x45\xDF\xA3" + Random(300000, 1);
        EXPECT_EQ(Run({"create", P("b.bnk")}).status, 0);
        EXPECT_EQ(Run({"mkdir", P("b.bnk"), "Work"}).status, 0);
        WriteText(P("film.mkv"), video);
        WriteText(P("a.txt"), "alpha\n");
        WriteText(P("b.txt"), "bravo\n");
        WriteText(P("c.txt"), "in a folder\n");
        EXPECT_EQ(Run({"add", P("b.bnk"), P("film.mkv"), P("a.txt"), P("b.txt")}).status, 0);
        EXPECT_EQ(Run({"add", P("b.bnk"), P("c.txt"), "--folder", "Work"}).status, 0);
        return ReadText(P("b.bnk"));
    }
    std::string video;
};

constexpr std::size_t kHeader = 32936;
constexpr std::size_t kRecord = 1748;

// What a new user tried: the first 40 KB of a bank whose first file is a large video zeroed.
// The video cannot come back (the start of its data is gone), and the report must not say
// "0 lost": the bytes are listed as lost, the status is 3, and the user is told to keep the
// damaged bank.
TEST_F(CliRecover, AVideoWhoseStartIsZeroedIsReportedLost) {
    std::string bank = MakeBank();
    std::fill_n(bank.begin(), 40 * 1024, '\0');
    WriteText(P("zeroed.bnk"), bank);
    const Result r = Run({"recover", P("zeroed.bnk"), "-o", P("new.bnk")});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::size_t videoEnd = kHeader + kRecord + (video.size() / 8 + 1) * 8;
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
              "4 files found: 3 recovered into " + P("new.bnk") +
                  ", 1 lost\n"
                  "Not everything could be recovered: keep the damaged bank, the new one does "
                  "not hold all it held")
        << r.out;
    EXPECT_NE(r.out.find("lost: " + std::to_string(videoEnd - kHeader) + " bytes at bytes " +
                         std::to_string(kHeader) + " to " + std::to_string(videoEnd - 1) +
                         ": no record accounts for them, and part of the data is overwritten "
                         "with zeros\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadText(P("zeroed.bnk")), bank);
    const Result ls = Run({"ls", P("new.bnk"), "--all"});
    EXPECT_EQ(ls.out.find("film.mkv"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("c.txt"), std::string::npos) << ls.out;
}

// Only the video's record zeroed, its data whole: it comes back without its name, named after
// the kind its first bytes show, and the report says its CRC could not be checked.
TEST_F(CliRecover, AFileWhoseRecordIsZeroedComesBackWithoutAName) {
    std::string bank = MakeBank();
    std::fill_n(bank.begin() + kHeader, kRecord, '\0');
    WriteText(P("zeroed.bnk"), bank);
    const Result r = Run({"recover", P("zeroed.bnk"), "-o", P("new.bnk")});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
              "4 files found: 4 recovered into " + P("new.bnk") +
                  ", 0 lost\n"
                  "Of those recovered: 1 without a name (in the folder Recovered without a name)")
        << r.out;
    EXPECT_NE(r.out.find("recovered without a name as 1: file at 32936.mkv (folder Recovered "
                         "without a name), 300004 bytes, from bytes 32936 to " +
                         std::to_string(kHeader + kRecord + 300008 - 1) +
                         " (bank index 1): its record is lost, so its name is, and there was no "
                         "CRC to check its data against\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Run({"cat", P("new.bnk"), "1"}).out, video);
    EXPECT_EQ(Run({"verify", P("new.bnk")}).status, 0);
}

// A file deleted and added again from the same place, then the header zeroed: the two records
// share a folder and a name. The later one keeps the name; the earlier is put aside as an
// older version, and the report says which is which.
TEST_F(CliRecover, AnOlderCopyInDeadSpaceIsNotPassedOffAsCurrent) {
    ASSERT_EQ(Run({"create", P("b.bnk")}).status, 0);
    WriteText(P("meeting notes.txt"), "first draft\n");
    ASSERT_EQ(Run({"add", P("b.bnk"), P("meeting notes.txt")}).status, 0);
    ASSERT_EQ(Run({"rm", P("b.bnk"), "1"}).status, 0);
    WriteText(P("meeting notes.txt"), "final text\n");
    ASSERT_EQ(Run({"add", P("b.bnk"), P("meeting notes.txt")}).status, 0);
    std::string bank = ReadText(P("b.bnk"));
    std::fill_n(bank.begin(), kHeader, '\0');
    WriteText(P("zeroed.bnk"), bank);

    const Result r = Run({"recover", P("zeroed.bnk"), "-o", P("new.bnk")});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    const std::size_t later = kHeader + kRecord + 16;
    EXPECT_NE(r.out.find("older version as 1: meeting notes.txt, 12 bytes, now in the folder "
                         "Older versions (recovered) (record at byte 32936; the one at byte " +
                         std::to_string(later) + " was written later and keeps the name)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("recovered as 2: meeting notes.txt, 11 bytes\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Run({"cat", P("new.bnk"), "1"}).out, "first draft\n");
    EXPECT_EQ(Run({"cat", P("new.bnk"), "2"}).out, "final text\n");
    const Result ls = Run({"ls", P("new.bnk"), "--all", "--json"});
    EXPECT_NE(ls.out.find("\"folder\": \"Older versions (recovered)\""), std::string::npos)
        << ls.out;
}

}  // namespace
