// Windows-1252 <-> UTF-8 and the reduction of stored names to plain file names.

#include <gtest/gtest.h>

#include "bank/format/SafeName.h"
#include "bank/format/Windows1252.h"

namespace cofferlane {
namespace {

TEST(Windows1252, StoredBytesAndRoundTrips) {
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9", "caf\xE9"},  // é is one byte
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},                                             // € is 80 hex
        {"\xE4\xB8\xAD\xE6\x96\x87", "&#20013;&#25991;"},  // outside the code page
        {"\xF0\x9F\x98\x80", "&#128512;"},
        {"Tom & Jerry", "Tom & Jerry"},  // an ordinary '&' is unchanged
        {"&#20013;", "&#38;#20013;"},    // a literal reference survives
        {"&#38;", "&#38;#38;"},
        {"&#65;", "&#65;"},    // never produced by the encoder: literal
        {"\xC2\x81", "\x81"},  // undefined byte <-> C1 control
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.ansi) << c.utf8;
        EXPECT_EQ(Windows1252ToUtf8(c.ansi), c.utf8) << c.utf8;
    }
    // Every byte a bank can hold reads as some text and goes back to the same byte.
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(one)), one) << b;
    }
}

TEST(SafeFileName, ReducesToAPlainName) {
    struct Case {
        std::string stored, safe;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\report.doc", "report.doc"},
        {"/home/me/notes.txt", "notes.txt"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"a/b\\..", "unnamed"},
        {"..", "unnamed"},
        {".", "unnamed"},
        {"", "unnamed"},
        {"dir/", "unnamed"},
        {"bad\nname\x01.txt", "badname.txt"},
        {".hidden", ".hidden"},
        // C1 controls, as the code page's holes come back in UTF-8 ("\u009b" starts a
        // terminal control sequence); other characters of that range stay.
        {"a\xC2\x9B"
         "31mb\xC2\x81\xC2\x9F.txt",
         "a31mb.txt"},
        {"caf\xC3\xA9 \xC2\xA0x", "caf\xC3\xA9 \xC2\xA0x"},
        // The shapes of the engine's own unfinished files, which a sweep would wipe.
        {".cofferlane-0123456789.part", "_cofferlane-0123456789.part"},
        {".b.bnk.abcdefghij.reindex", "_b.bnk.abcdefghij.reindex"},
        {".b.bnk.abcdefghij.new", "_b.bnk.abcdefghij.new"},
        {".cofferlane-short.part", ".cofferlane-short.part"},
        {".notes.new", ".notes.new"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.stored), c.safe) << c.stored;
}

}  // namespace
}  // namespace cofferlane
