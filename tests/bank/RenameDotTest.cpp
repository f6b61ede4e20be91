// A banked file is never given a name that means a folder: "." and ".." are refused by a
// rename and by a record rewrite alike, and the record stays as it was.

#include <gtest/gtest.h>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "support/Bytes.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {
namespace {

TEST(RenameDot, FolderNamesAreRefusedAndTheRecordKept) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank;
    bank.InitNew(dir / "b.bnk", 88, "pw");
    ASSERT_TRUE(engine.CreateBank(bank));
    WriteAll(dir / "a.txt", RandomBytes(10, 1));
    ASSERT_TRUE(engine.AddFile(bank, dir / "a.txt", "\\"));
    for (const char* name : {".", ".."}) {
        SCOPED_TRACE(name);
        const auto entry = engine.FindFile(bank, 1);
        ASSERT_TRUE(entry);
        EXPECT_THROW((void)engine.RenameBankedFile(bank, entry->ref, name), BankIoError);
        BankedFileHeader record = entry->record;
        record.FileName = name;
        EXPECT_THROW((void)engine.SetFileInfo(bank, record, entry->ref), BankIoError);
        const auto after = engine.FindFile(bank, 1);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->record.FileName, entry->record.FileName);
    }
}

}  // namespace
}  // namespace cofferlane::test
