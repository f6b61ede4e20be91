// Banks with one thing broken each (tests/data/hostile, made by make-hostile-banks): every
// one gets its exact refusal or warning, through the library and through cofferlane-cli, and
// nothing is written into a bank that was refused or outside the folder asked for.
// Checks invariant 9 of src/bank/BankEngine.h.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CliRunner.h"
#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "bank/format/SafeName.h"

namespace cofferlane::robust {
namespace {

// Matches the password file written in SetUp, so the library and the CLI open with the same
// password.
constexpr const char* kPassword = "hostile";
// These texts are compared exactly against the engine's status messages and warnings.
constexpr const char* kDamaged = "That bank file is damaged and cannot be used safely!";
constexpr const char* kNotABank = "That was is not a real Cofferlane Bank File!";
constexpr const char* kVersionText =
    "The bank you are trying to open was create with an older version of Cofferlane Check the "
    "about box for where obtain an update";
constexpr const char* kBreach = "POSSIBLE SECURITY BREACH";

// Each test gets its own scratch folder holding the password file, an output folder and a capture
// folder for the CLI.
class HostileBank : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteAll(scratch / "password", Bytes{'h', 'o', 's', 't', 'i', 'l', 'e', '\n'});
        std::filesystem::create_directory(scratch / "out");
        std::filesystem::create_directory(scratch / "capture");
    }
    // A private copy of the fixture (a test may write to it).
    std::string Copy(const std::string& name) { return scratch.Copy(HostileDir() + "/" + name); }
    // Every CLI run uses the same capture folder and password file, so runs within one test share
    // them.
    CliRunner Cli() { return CliRunner(scratch / "capture", scratch / "password"); }

    ScratchDir scratch;
};

// One refused fixture, with the status, status line and reason it must produce.
struct Refusal {
    const char* file;
    OpenStatus status;
    const char* statusLine;  // the engine's status message
    const char* reason;      // the engine's reason, after "cofferlane-cli ls: <path>: "
};

TEST_F(HostileBank, RefusedBanksAreRefusedAndLeftUntouched) {
    // One reason is shared by three fixtures whose offset checks all fail the same way.
    constexpr const char* kOutside = "damaged: the offset of file 1 lies outside the file";
    const Refusal cases[] = {
        {"truncated-header.bnk", OpenStatus::Damaged, kDamaged,
         "damaged: the header is cut short (20000 of 32936 bytes)"},
        {"truncated-record.bnk", OpenStatus::Damaged, kDamaged, kOutside},
        {"offset-past-end.bnk", OpenStatus::Damaged, kDamaged, kOutside},
        {"offset-inside-header.bnk", OpenStatus::Damaged, kDamaged, kOutside},
        {"file-count-2001.bnk", OpenStatus::Damaged, kDamaged, "damaged: it claims 2001 files"},
        {"file-count-65535.bnk", OpenStatus::Damaged, kDamaged, "damaged: it claims 65535 files"},
        {"unknown-cipher-code.bnk", OpenStatus::Damaged, kDamaged,
         "damaged: unknown cipher code 7"},
        {"bad-signature.bnk", OpenStatus::NotABank, kNotABank, "not a Cofferlane bank"},
        {"ten-bytes.bnk", OpenStatus::NotABank, kNotABank, "not a Cofferlane bank"},
        {"version-103.bnk", OpenStatus::VersionConflict, kVersionText,
         "made by an older version of Cofferlane (format version 103)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Copy(c.file);
        // Kept so the last check can prove that neither the library nor the CLI wrote to the
        // refused copy.
        const Bytes before = ReadAll(path);

        RecordingEvents events;
        BankEngine engine(events);
        Bank bank;
        const OpenResult opened = engine.OpenBank(bank, path, kPassword);
        EXPECT_EQ(opened.status, c.status);
        EXPECT_EQ(opened.reason, c.reason);
        // CheckBankFile takes no password, yet it must give the same reason as OpenBank.
        const BankFileCheck check = engine.CheckBankFile(path);
        EXPECT_EQ(check.reason, c.reason) << "the same before a password is known";
        EXPECT_NE(check.status, HeaderStatus::Ok);
        ASSERT_FALSE(events.Statuses().empty());
        EXPECT_EQ(events.Statuses().back(), c.statusLine);
        // Only a version conflict raises a warning, and it must be exactly one; every other
        // refusal raises none.
        if (c.status == OpenStatus::VersionConflict) {
            ASSERT_EQ(events.Warnings().size(), 1u);
            EXPECT_EQ(events.Warnings()[0].caption, "Version Conflict");
            EXPECT_EQ(events.Warnings()[0].text, kVersionText);
        } else {
            EXPECT_TRUE(events.Warnings().empty());
        }

        // A refused bank must end the CLI with exit code 3 and print nothing on stdout. Its reason
        // must appear as a whole line prefixed by the command and the path.
        const CliResult r = Cli().Run({"ls", path});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find("cofferlane-cli ls: " + path + ": " + c.reason + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(ReadAll(path) == before) << "a refused bank was written to";
    }
}

// A header whose checksum fails, with no journal to explain it, is damaged: the bank opens for
// reading only, every change is refused with the reason, and nothing is written.
TEST_F(HostileBank, AHeaderWhoseChecksumFailsOpensForReadingOnly) {
    const std::string path = Copy("header-checksum-mismatch.bnk");
    const Bytes before = ReadAll(path);
    RecordingEvents events;
    BankEngine engine(events);
    Bank bank;
    const OpenResult r = engine.OpenBank(bank, path, kPassword);
    ASSERT_EQ(r.status, OpenStatus::Opened);
    EXPECT_EQ(r.readOnly, ReadOnly::HeaderDamaged);
    EXPECT_EQ(bank.readOnly, ReadOnly::HeaderDamaged);
    EXPECT_EQ(engine.ListFiles(bank).size(), 2u);
    EXPECT_FALSE(engine.VerifyBank(bank).headerGood);
    // Each change is wrapped in a lambda so one loop can check that each throws a Damaged error
    // with the same cause.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"delete", [&] { (void)engine.DelFile(bank, 2); }},
        {"rename", [&] { (void)engine.RenameBankedFile(bank, 2, "x"); }},
        {"folder", [&] { (void)engine.AddFolder(bank, "New"); }},
        {"comment", [&] { engine.ChangeHeader(bank, [](Bank&) {}); }},
        {"re-index", [&] { engine.ReIndexBank(bank); }},
        {"password", [&] { engine.ChangePassword(bank, "other"); }},
    };
    for (const auto& [what, change] : changes) {
        try {
            change();
            // Reached only if the change returned without throwing.
            ADD_FAILURE() << what << " was not refused";
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), IoErrorKind::Damaged) << what;
            EXPECT_EQ(e.Cause(),
                      "The bank is open for reading only: the bank header is damaged (its "
                      "checksum does not match)")
                << what;
        }
    }
    // Adding is checked on its own: its refusal is expected in the returned BatchResult, not as a
    // thrown error.
    const BatchResult add = engine.AddFiles(bank, std::vector<std::string>{path}, "\\");
    EXPECT_FALSE(add.added);
    EXPECT_NE(add.error.find("open for reading only"), std::string::npos) << add.error;

    const std::string note =
        path +
        ": the bank header is damaged (its checksum does not match); opened for reading "
        "only\n";
    // A read-only open still lists the files, but the CLI signals it with exit code 4 and a note
    // on stderr.
    const CliResult ls = Cli().Run({"ls", path});
    EXPECT_EQ(ls.exitCode, 4) << ls.err;
    EXPECT_NE(ls.err.find(note), std::string::npos) << ls.err;
    EXPECT_NE(ls.out.find("file1.txt"), std::string::npos) << ls.out;
    const CliResult verify = Cli().Run({"verify", path});
    EXPECT_EQ(verify.exitCode, 4);
    EXPECT_NE(verify.out.find("header CHECKSUM MISMATCH"), std::string::npos) << verify.out;
    // A change through the CLI is refused with exit code 3 and the read-only reason.
    const CliResult rm = Cli().Run({"rm", path, "2"});
    EXPECT_EQ(rm.exitCode, 3);
    EXPECT_NE(rm.err.find("cofferlane-cli rm: " + path +
                          ": not changed: the bank header is damaged (its checksum does not "
                          "match); it can only be read\n"),
              std::string::npos)
        << rm.err;
    // After every refused change, the library add and the CLI runs, the copy must still be
    // byte-for-byte the fixture.
    EXPECT_TRUE(ReadAll(path) == before) << "a damaged header was written to";
}

TEST_F(HostileBank, BrokenSealedPasswordIsAWrongPasswordAndIsRecorded) {
    const std::string path = Copy("broken-sealed-password.bnk");
    RecordingEvents events;
    BankEngine engine(events);
    Bank bank;
    // The library open and the CLI open below are the two attempts counted at AttemptCount.
    EXPECT_EQ(engine.OpenBank(bank, path, kPassword).status, OpenStatus::WrongPassword);

    const CliResult r = Cli().Run({"ls", path});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find(path + ": wrong password (the attempt has been recorded in the bank)"),
              std::string::npos)
        << r.err;
    // Both attempts are in the log, and the rest of the bank is as it was.
    const Bytes now = ReadAll(path);
    const Bytes fixture = ReadAll(HostileDir() + "/broken-sealed-password.bnk");
    EXPECT_EQ(GetWord(now, header_offset::AttemptCount), 2);
    // Recording an attempt may touch only the header: the size and every byte after
    // kBankHeaderSize must match the fixture.
    EXPECT_EQ(now.size(), fixture.size());
    EXPECT_TRUE(
        std::equal(now.begin() + kBankHeaderSize, now.end(), fixture.begin() + kBankHeaderSize));
}

// One damaged-data fixture, with the extraction outcome of each file and the files verify must
// report.
struct DamagedData {
    const char* file;
    std::vector<ExtractOutcome> outcomes;  // per bank index
    std::vector<std::uint16_t> verifyBad;  // files whose CRC fails
    bool reindexRefused;
};

TEST_F(HostileBank, DamagedFilesWarnAndDamagedBanksAreNotRewritten) {
    using E = ExtractOutcome;
    // For example, in overlapping-records.bnk file 1 fails its CRC, file 2 extracts cleanly,
    // verify reports only file 1, and re-indexing is refused.
    const DamagedData cases[] = {
        {"truncated-data.bnk", {E::CrcMismatch}, {1}, true},
        {"overlapping-records.bnk", {E::CrcMismatch, E::Written}, {1}, true},
        {"size-near-2g.bnk", {E::CrcMismatch}, {1}, true},
        // The CRC matches; only decryption sees the padding, so verify (which does not
        // decrypt) passes and extraction warns.
        {"bad-padding.bnk", {E::CrcMismatch}, {}, false},
        {"version-105.bnk", {E::Written}, {}, false},
        {"broken-sealed-name.bnk", {E::Written}, {}, false},
        {"sealed-names-with-paths.bnk", {E::Written, E::Written}, {}, false},
    };
    for (const DamagedData& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Copy(c.file);
        const Bytes before = ReadAll(path);
        RecordingEvents events;
        BankEngine engine(events);
        Bank bank;
        ASSERT_EQ(engine.OpenBank(bank, path, kPassword).status, OpenStatus::Opened);
        const auto list = engine.ListFiles(bank);
        ASSERT_EQ(list.size(), c.outcomes.size());

        bool anyMismatch = false;
        // Bank indices start at 1, so outcome i - 1 belongs to file i.
        for (std::size_t i = 1; i <= c.outcomes.size(); ++i) {
            // Warnings are cleared per file so the count below covers only this extraction.
            events.ClearWarnings();
            std::size_t bytes = 0;
            const ExtractOutcome got =
                engine.GetFileTo(bank, i, [&](const std::uint8_t*, std::size_t n) { bytes += n; });
            EXPECT_EQ(got, c.outcomes[i - 1]) << "file " << i;
            const bool mismatch = c.outcomes[i - 1] == E::CrcMismatch;
            anyMismatch |= mismatch;
            // A CRC mismatch must raise exactly one warning, captioned as a possible breach; a
            // clean file raises none.
            ASSERT_EQ(events.Warnings().size(), mismatch ? 1u : 0u) << "file " << i;
            if (mismatch) {
                EXPECT_EQ(events.Warnings()[0].caption, kBreach);
            }
            // Never more plaintext than the stored data could hold.
            EXPECT_LE(bytes, list[i - 1].record.Size);
        }
        EXPECT_EQ(engine.VerifyBank(bank).badFiles, c.verifyBad);

        // Through the CLI: every file goes into out/ under a plain name.
        std::vector<std::string> args = {"extract", path};
        for (std::size_t i = 1; i <= c.outcomes.size(); ++i) args.push_back(std::to_string(i));
        args.insert(args.end(), {"-o", scratch / "out"});
        const CliResult r = Cli().Run(args);
        // Exit code 4 and the breach line go together: both appear exactly when some file failed
        // its CRC.
        EXPECT_EQ(r.exitCode, anyMismatch ? 4 : 0) << r.err;
        EXPECT_EQ(r.err.find(std::string(kBreach) +
                             ": The unscrambled file failed the CRC check!") != std::string::npos,
                  anyMismatch)
            << r.err;
        // Every file is written, even a damaged one, under the name SafeFileName makes of its
        // stored name.
        for (const auto& e : list) {
            const std::string target = scratch / ("out/" + SafeFileName(e.record.FileName));
            EXPECT_NE(r.out.find(target + "\n"), std::string::npos) << r.out;
            EXPECT_TRUE(std::filesystem::is_regular_file(target)) << target;
        }
        // No extra entries may appear in the output folder.
        EXPECT_EQ(Entries(scratch / "out").size(), list.size());
        // Emptied and recreated so the next fixture starts with an empty output folder.
        std::filesystem::remove_all(scratch / "out");
        std::filesystem::create_directory(scratch / "out");

        const CliResult v = Cli().Run({"verify", path});
        // The CLI's verify exit code follows the library's list of bad files: 0 when it is empty,
        // 4 otherwise.
        EXPECT_EQ(v.exitCode, c.verifyBad.empty() ? 0 : 4) << v.out << v.err;
        EXPECT_TRUE(ReadAll(path) == before) << "reading changed the bank";

        // Re-indexing a bank whose records cannot be trusted is refused, and changes nothing.
        if (c.reindexRefused) {
            // The library refusal must be a Damaged error, not another kind.
            try {
                engine.ReIndexBank(bank);
                ADD_FAILURE() << "re-index accepted a damaged bank";
            } catch (const BankIoError& e) {
                EXPECT_EQ(e.Kind(), IoErrorKind::Damaged);
            }
            // The CLI must refuse the same bank with exit code 3 and name file 1 as the damaged
            // one.
            const CliResult x = Cli().Run({"reindex", path});
            EXPECT_EQ(x.exitCode, 3) << "a damaged bank is refused as such";
            EXPECT_NE(x.err.find("cofferlane-cli reindex: Error whilst Re-indexing bank: " + path +
                                 ": Banked file 1 is damaged; the bank cannot be re-indexed"),
                      std::string::npos)
                << x.err;
            EXPECT_TRUE(ReadAll(path) == before);
            // A refused re-index must leave no working file behind in the scratch folder.
            for (const auto& e : Entries(scratch.Path()))
                EXPECT_EQ(e.find(".reindex"), std::string::npos) << "left behind: " << e;
        }
    }
}

TEST_F(HostileBank, StoredNamesNeverLeaveTheOutputFolder) {
    const std::string path = Copy("sealed-names-with-paths.bnk");
    RecordingEvents events;
    BankEngine engine(events);
    Bank bank;
    ASSERT_EQ(engine.OpenBank(bank, path, kPassword).status, OpenStatus::Opened);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), 2u);
    // The stored names point above the output folder and at an absolute system path.
    EXPECT_EQ(list[0].record.FileName, "../../escaped.txt");
    EXPECT_EQ(list[1].record.FileName, "/etc/cron.d/planted");
    const CliResult r = Cli().Run({"extract", path, "1", "2", "-o", scratch / "out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the last part of each stored name is kept, so both files land directly in out.
    EXPECT_EQ(r.out, scratch / "out/escaped.txt" + "\n" + scratch / "out/planted" + "\n");
    // Nothing may have been created outside the scratch tree or at the absolute path.
    EXPECT_FALSE(std::filesystem::exists(scratch / "../escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/etc/cron.d/planted"));
}

}  // namespace
}  // namespace cofferlane::robust
