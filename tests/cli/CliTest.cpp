// Runs the real cofferlane-cli on temporary banks and checks output, exit status and bytes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spit(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

class Cli : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "cofferlane-cli-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        Spit(dir + "/pw", "secret\n");
        Spit(dir + "/bad", "secreT\n");
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    Result Run(std::vector<std::string> args, const std::string& input = "") {
        Spit(P(".stdin"), input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();  // no controlling terminal: passwords must come from the options
            const int in = ::open(P(".stdin").c_str(), O_RDONLY);
            const int out = ::open(P(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(P(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
            std::vector<char*> argv;
            std::string exe = COFFERLANE_CLI;
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::chdir(dir.c_str());
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, Slurp(P(".stdout")), Slurp(P(".stderr"))};
    }
    Result RunPw(std::vector<std::string> args) {
        args.push_back("--password-file");
        args.push_back(P("pw"));
        return Run(std::move(args));
    }
    std::string Random(std::size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }
    void MakeBankWithTwoFiles() {
        ASSERT_EQ(RunPw({"create", P("b.bnk")}).status, 0);
        Spit(P("one.txt"), "first file\n");
        Spit(P("two.bin"), Random(70000, 2));
        const auto r = RunPw({"add", P("b.bnk"), P("one.txt"), P("two.bin")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(Cli, CreateAddListExtractCat) {
    MakeBankWithTwoFiles();
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Work"}).status, 0);
    Spit(P("three.txt"), "in a folder");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt"), "--folder", "Work"}).status, 0);

    auto ls = RunPw({"ls", P("b.bnk")});
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("Work/"), std::string::npos);
    EXPECT_NE(ls.out.find("one.txt"), std::string::npos);
    EXPECT_EQ(ls.out.find("three.txt"), std::string::npos) << "root listing only";

    auto json = RunPw({"ls", P("b.bnk"), "--all", "--json"});
    ASSERT_EQ(json.status, 0);
    for (const char* key :
         {"\"index\": 3", "\"name\": \"three.txt\"", "\"folder\": \"Work\"", "\"size\": 16",
          "\"stored_index\": 3", "\"comment\": \"\"", "\"original_dir\": \""})
        EXPECT_NE(json.out.find(key), std::string::npos) << key << "\n" << json.out;
    EXPECT_NE(json.out.find("\"path\": \"" + P("two.bin") + "\""), std::string::npos);
    EXPECT_EQ(json.out.front(), '[');

    std::filesystem::create_directory(P("out"));
    auto ex = RunPw({"extract", P("b.bnk"), "1", "2", "3", "-o", P("out")});
    ASSERT_EQ(ex.status, 0) << ex.err;
    EXPECT_EQ(Slurp(P("out/two.bin")), Slurp(P("two.bin")));
    EXPECT_EQ(Slurp(P("out/three.txt")), "in a folder");
    EXPECT_EQ(ex.out,
              P("out") + "/one.txt\n" + P("out") + "/two.bin\n" + P("out") + "/three.txt\n");

    auto cat = RunPw({"cat", P("b.bnk"), "2"});
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, Slurp(P("two.bin")));

    auto viaStdin = Run({"cat", P("b.bnk"), "1", "--password-stdin"}, "secret\n");
    EXPECT_EQ(viaStdin.out, "first file\n");
}

// A file added here gets a real icon image, not the blank one that the program shows as broken.
TEST_F(Cli, AddedFilesCarryAnIconImage) {
    MakeBankWithTwoFiles();
    const std::string bank = Slurp(P("b.bnk"));
    const std::size_t icon = 32936 + 976;
    const std::string dir = bank.substr(icon, 9);
    EXPECT_EQ(dir, std::string("\0\0\1\0\1\0\x20\x20\x10", 9)) << "one 32 x 32, 16-colour image";
    const std::string colours = bank.substr(icon + 6 + 16 + 40 + 64, 512);
    EXPECT_NE(colours.find('\xff'), std::string::npos) << "white pixels";
    EXPECT_NE(colours.find('\0'), std::string::npos) << "black pixels";
    EXPECT_EQ(bank.substr(icon, 766), bank.substr(32936 + 1748 + 16 + 976, 766));
}

TEST_F(Cli, ExitStatuses) {
    MakeBankWithTwoFiles();
    Spit(P("notabank"), std::string(40000, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    };
    const std::vector<Case> cases = {
        {{}, 2, "Usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"ls"}, 2, "wrong number of arguments"},
        {{"ls", P("b.bnk"), "--bogus"}, 2, "unknown option"},
        {{"create", P("x.bnk"), "--cipher", "rot13", "--password-file", P("pw")},
         2,
         "unknown cipher"},
        {{"ls", P("notabank"), "--password-file", P("pw")}, 3, "not a Cofferlane bank"},
        {{"ls", P("b.bnk"), "--password-file", P("bad")}, 3, "wrong password"},
        {{"extract", P("b.bnk"), "9", "--password-file", P("pw")}, 1, "no file with bank index 9"},
        {{"add", P("b.bnk"), P("nope"), "--password-file", P("pw")},
         1,
         "Error whilst Adding a file to the bank"},
        {{"ls", P("missing.bnk"), "--password-file", P("pw")},
         1,
         "Error whilst Reading Bank Header"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << all << r.err;
    }
    // The failed add and the wrong password left their marks only where they should.
    auto info = RunPw({"info", P("b.bnk"), "--json"});
    EXPECT_NE(info.out.find("\"file_count\": 2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"attempt_count\": 1"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("secreT"), std::string::npos);
    EXPECT_EQ(Slurp(P("b.bnk")).find("secreT"), std::string::npos);
}

TEST_F(Cli, IntegrityWarningStillWritesTheOutput) {
    MakeBankWithTwoFiles();
    std::string bank = Slurp(P("b.bnk"));
    bank[32936 + 1748 + 16 + 1748 + 30000] ^= 0x10;  // inside two.bin's data
    Spit(P("b.bnk"), bank);
    auto ex = RunPw({"extract", P("b.bnk"), "2", "-o", dir});
    EXPECT_EQ(ex.status, 4);
    EXPECT_NE(ex.err.find("POSSIBLE SECURITY BREACH"), std::string::npos);
    EXPECT_EQ(Slurp(P("two.bin")).size(), 70000u) << "target still written";
    auto verify = RunPw({"verify", P("b.bnk")});
    EXPECT_EQ(verify.status, 4);
    EXPECT_NE(verify.out.find("file 2: CRC mismatch"), std::string::npos);
    EXPECT_EQ(Slurp(P("b.bnk")), bank) << "verify writes nothing";
}

TEST_F(Cli, ChangingCommands) {
    MakeBankWithTwoFiles();
    Spit(P("three.txt"), "3");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt")}).status, 0);
    ASSERT_EQ(RunPw({"crc", P("b.bnk")}).status, 0);
    EXPECT_EQ(RunPw({"verify", P("b.bnk")}).out.find("full-file CRC good") != std::string::npos,
              true);

    ASSERT_EQ(RunPw({"rename", P("b.bnk"), "3", "renamed.txt"}).status, 0);
    ASSERT_EQ(RunPw({"comment", P("b.bnk"), "3", "note"}).status, 0);
    ASSERT_EQ(RunPw({"rm", P("b.bnk"), "1", "2"}).status, 0);  // as listed before the call
    auto json = RunPw({"ls", P("b.bnk"), "--json"});
    EXPECT_NE(json.out.find("\"index\": 1, \"name\": \"renamed.txt\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"comment\": \"note\""), std::string::npos);
    auto info = RunPw({"info", P("b.bnk"), "--json"});
    EXPECT_NE(info.out.find("\"needs_reindex\": true"), std::string::npos);
    EXPECT_NE(info.out.find("\"full_crc_valid\": false"), std::string::npos);

    const auto before = std::filesystem::file_size(P("b.bnk"));
    ASSERT_EQ(RunPw({"reindex", P("b.bnk")}).status, 0);
    EXPECT_EQ(std::filesystem::file_size(P("b.bnk")), before - 2 * 1748 - 16 - 70008);
    EXPECT_EQ(RunPw({"cat", P("b.bnk"), "1"}).out, "3");

    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Box"}).status, 0);
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("one.txt"), "--folder", "Box"}).status, 0);
    auto rmdir = RunPw({"rmdir", P("b.bnk"), "Box"});
    EXPECT_EQ(rmdir.status, 1);
    EXPECT_NE(rmdir.err.find("--force"), std::string::npos);
    EXPECT_EQ(RunPw({"rmdir", P("b.bnk"), "Box", "--force"}).status, 0);
    EXPECT_NE(RunPw({"info", P("b.bnk"), "--json"}).out.find("\"file_count\": 1"),
              std::string::npos);
}

TEST_F(Cli, ASecondProcessMeetsFileInUse) {
    MakeBankWithTwoFiles();
    const std::string before = Slurp(P("b.bnk"));
    const int fd = ::open(P("b.bnk").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto r = RunPw({"add", P("b.bnk"), P("one.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File is being used by another application"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    ::close(fd);
    EXPECT_EQ(Slurp(P("b.bnk")), before);
    EXPECT_EQ(RunPw({"add", P("b.bnk"), P("one.txt")}).status, 0);
}

TEST_F(Cli, ANameFromTheBankCannotLeaveTheTargetFolder) {
    MakeBankWithTwoFiles();
    ASSERT_EQ(RunPw({"rename", P("b.bnk"), "1", "../../escape.txt"}).status, 0);
    std::filesystem::create_directories(P("a/b/out"));
    auto r = RunPw({"extract", P("b.bnk"), "1", "-o", P("a/b/out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(P("a/b/out/escape.txt")), "first file\n");
    EXPECT_FALSE(std::filesystem::exists(P("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(P("a/escape.txt")));
}

TEST_F(Cli, WipePurgeAndHelp) {
    Spit(P("victim"), std::string(1000, 'v'));
    EXPECT_EQ(Run({"wipe", P("victim")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(P("victim")));
    EXPECT_EQ(Run({"wipe", P("victim")}).status, 1);

    std::filesystem::create_directory(P("cofferlane"));
    std::filesystem::permissions(P("cofferlane"), std::filesystem::perms::owner_all);
    Spit(P("cofferlane/BNKleft.tmp"), "left behind");
    auto purge = Run({"purge"});
    EXPECT_EQ(purge.status, 0);
    EXPECT_NE(purge.err.find("Temporary Files Purged"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("cofferlane/BNKleft.tmp")));

    EXPECT_EQ(Run({"--help"}).status, 0);
    for (const char* cmd :
         {"create", "add", "ls", "extract", "cat", "rm", "rename", "comment", "mkdir", "rmdir",
          "reindex", "crc", "verify", "info", "wipe", "purge"}) {
        auto h = Run({cmd, "--help"});
        EXPECT_EQ(h.status, 0) << cmd;
        EXPECT_NE(h.out.find(std::string("cofferlane-cli ") + cmd), std::string::npos) << cmd;
    }
}

}  // namespace
