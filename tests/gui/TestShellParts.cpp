// The shell's building blocks that need no window: size texts, the INI file, the language
// file, the status message's tick rule, the icon image and the command line.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "AppError.h"
#include "CommandLine.h"
#include "GuiTestMain.h"
#include "IconCodec.h"
#include "IniFile.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "ScreenFit.h"
#include "SizeText.h"
#include "StatusMessenger.h"

using namespace cofferlane;

namespace {

// Ticks until the message has gone, or -1 if it is still there after `limit` ticks.
int TicksToVanish(StatusMessenger& m, int barHeight, int limit = 100000) {
    // Each pass counts one tick, and the count is returned on the first tick whose result asks to
    // stop the timer, so a message that leaves on the 111th call gives 111, not 110.
    for (int t = 1; t <= limit; ++t) {
        if (m.OnTimer(barHeight).stopTimer) return t;
    }
    // Only reached when no tick within `limit` asked to stop; the tests read -1 as a message that
    // never left.
    return -1;
}

}  // namespace

// Each private slot is one Qt Test case; a slot ending in _data fills a table of named rows, and
// the slot of the same name without it runs once per row, reading the columns with QFETCH in the
// order they were added.
class TestShellParts : public QObject {
    Q_OBJECT
  private slots:
    // BytesCommas groups thousands with commas up to 999,999,999 and gives "lots of" from
    // 1,000,000,000 on; FormatBytes keeps plain bytes below 1024, right-aligns Kb in three places,
    // and shows Mb and Gb with two decimals.
    void sizeTexts_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("commas");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("0") << 0 << "0"
                           << "0 bytes";
        QTest::newRow("negative") << -5 << "-5"
                                  << "-5 bytes";
        QTest::newRow("999") << 999 << "999"
                             << "999 bytes";
        QTest::newRow("1000") << 1000 << "1,000"
                              << "1000 bytes";
        QTest::newRow("1023") << 1023 << "1,023"
                              << "1023 bytes";
        // 1024 is the first value shown in Kb; 1000 and 1023 still read as bytes, so the unit
        // changes at 1024, not 1000.
        QTest::newRow("1024") << 1024 << "1,024"
                              << "  1 Kb";
        // 1536 / 1024 = 1.5 and 2560 / 1024 = 2.5 give 2 and 3, so an exact half rounds up.
        QTest::newRow("1536 half rounds up") << 1536 << "1,536"
                                             << "  2 Kb";
        QTest::newRow("2560") << 2560 << "2,560"
                              << "  3 Kb";
        QTest::newRow("17 Kb") << 17408 << "17,408"
                               << " 17 Kb";
        // 999999 / 1024 = 976.56, rounded to 977; 1048575 / 1024 = 1023.999 rounds to 1024 Kb,
        // because Mb only starts at exactly 1048576.
        QTest::newRow("999,999") << 999999 << "999,999"
                                 << "977 Kb";
        QTest::newRow("1048575") << 1048575 << "1,048,575"
                                 << "1024 Kb";
        QTest::newRow("1 Mb") << 1048576 << "1,048,576"
                              << "1.00 Mb";
        // 1179648 / 1048576 = 1.125, shown as 1.13, the half rounding up as in Kb.
        QTest::newRow("1.13 Mb") << 1179648 << "1,179,648"
                                 << "1.13 Mb";
        QTest::newRow("1.50 Mb") << 1572864 << "1,572,864"
                                 << "1.50 Mb";
        QTest::newRow("100.25 Mb") << 105119744 << "105,119,744"
                                   << "100.25 Mb";
        QTest::newRow("999,999,999") << 999999999 << "999,999,999"
                                     << "953.67 Mb";
        QTest::newRow("lots of") << 1000000000 << "lots of"
                                 << "953.67 Mb";
        // 1073741823 / 1048576 = 1023.99999..., rounded to 1024.00 Mb, since Gb begins only at
        // 1073741824.
        QTest::newRow("just under 1 GiB") << 1073741823 << "lots of"
                                          << "1024.00 Mb";
        QTest::newRow("1 GiB") << 1073741824 << "lots of"
                               << "1.00 Gb";
        // The largest int, 2147483647, is 1.99999... Gb and rounds to 2.00 Gb.
        QTest::newRow("largest") << 2147483647 << "lots of"
                                 << "2.00 Gb";
    }
    void sizeTexts() {
        QFETCH(int, number);
        QFETCH(QString, commas);
        QFETCH(QString, bytes);
        QCOMPARE(BytesCommas(number), commas);
        QCOMPARE(FormatBytes(number), bytes);
    }

    // The file mixes CRLF line ends, section and key names that differ from the lookups in case
    // and blanks, a hex value, a number with trailing letters, a comment line and a 1100-character
    // value.
    void iniReadsPrivateProfileForm() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Cofferlane.ini");
        const QByteArray long1100(1100, 'x');
        WriteFile(path,
                  "[View]\r\nShow Toolbar=0\r\n[internal]\r\n SPLASH delay = 0x7D0 \r\n"
                  "Bad Number=12abc\r\nNegative=-3\r\nYes=7\r\n;Commented=1\r\n"
                  "Long=" +
                      long1100 + "\r\n");
        const IniFile ini(path);
        QCOMPARE(ini.ReadBool("View", "Show Toolbar", true), false);
        // " SPLASH delay = 0x7D0 " is found as "Splash Delay" in "Internal", so blanks around key
        // and value are dropped and names match without regard to case.
        QCOMPARE(ini.ReadInteger("Internal", "Splash Delay", 1), 2000);  // hex, any case
        QCOMPARE(ini.ReadInteger("Internal", "Bad Number", 42), 42);     // unreadable: default
        QCOMPARE(ini.ReadInteger("Internal", "Negative", 0), -3);
        QCOMPARE(ini.ReadBool("Internal", "Yes", false), true);  // non-zero is true
        QCOMPARE(ini.ReadBool("Internal", "Commented", false), false);
        QCOMPARE(ini.ReadInteger("View", "Splash Delay", 5), 5);  // other section
        // The stored value is 1100 characters, but only 1023 come back, so a read is cut at that
        // length.
        QCOMPARE(ini.ReadString("Internal", "Long", "").size(), 1023);
        // A file that does not exist is no error on read: the lookup gives its default.
        QCOMPARE(IniFile(dir.filePath("missing.ini")).ReadString("A", "B", "dflt"),
                 QString("dflt"));
    }

    // An existing key is rewritten in place, a new key goes at the end of its section before its
    // blank line, and a new section is added at the end after a blank line; the comment and the
    // other section stay as they were.
    void iniWritesKeepOtherLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Cofferlane.ini");
        WriteFile(path, "; my notes\n[View]\nShow Toolbar=1\n\n[Other]\nKeep=me\n");
        IniFile ini(path);
        ini.WriteBool("View", "Show Toolbar", false);
        ini.WriteBool("View", "Show Details", true);
        ini.WriteInteger("Position", "Top", -20);
        // The check reads through a second IniFile on the same path, so it sees the lines as they
        // reached the file.
        const IniFile again(path);
        QCOMPARE(again.Lines(),
                 QStringList({"; my notes", "[View]", "Show Toolbar=0", "Show Details=1", "",
                              "[Other]", "Keep=me", "", "[Position]", "Top=-20"}));
    }

    void iniRefusedWriteNamesTheFile() {
        QTemporaryDir dir;
        // A folder in the file's place cannot be written, whoever runs the test.
        const QString path = dir.filePath("Cofferlane.ini");
        // With a directory at the INI path no write can succeed, so the refusal does not depend on
        // file permissions.
        QVERIFY(QDir().mkdir(path));
        IniFile ini(path);
        // The write must throw AppError with "Unable to write to " and the path; if it returns
        // normally, QFAIL ends the test.
        try {
            ini.WriteBool("View", "Show Toolbar", true);
            QFAIL("a read-only INI was written");
        } catch (const AppError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), "Unable to write to " + path);
        }
    }

    // Each row writes a file, loads it, and checks index 1 and index 28: the first and 28th lines
    // after the BEGIN line.
    void languageFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QByteArray lines;
        for (int i = 1; i <= 28; ++i) lines += "text " + QByteArray::number(i) + "\r\n";
        QTest::newRow("BEGIN first line") << "BEGIN\r\n" + lines << "text 1"
                                          << "text 28";
        // Only a line that is exactly BEGIN starts the table; " BEGIN" and "BEGIN " before it are
        // skipped with the free text.
        QTest::newRow("free text before") << "notes\n BEGIN\nBEGIN \nBEGIN\n" + lines << "text 1"
                                          << "text 28";
        // A line with blanks is kept as it stands, so it becomes index 1 and pushes the rest down:
        // index 28 holds "text 27" and "text 28" falls beyond the table.
        QTest::newRow("blanks kept, rest ignored") << "BEGIN\n  spaced  \n" + lines << "  spaced  "
                                                   << "text 27";
        // A file that ends before 28 lines leaves the later indexes empty, and a last line with no
        // line break still counts.
        QTest::newRow("ends early") << QByteArray("BEGIN\nonly one\n") << "only one"
                                    << "";
        QTest::newRow("no final break") << QByteArray("BEGIN\nalone") << "alone"
                                        << "";
    }
    void languageFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QTemporaryDir dir;
        WriteFile(dir.filePath("x.lng"), content);
        LanguageStrings lang;
        lang.Load(dir.filePath("x.lng"));
        QCOMPARE(lang[1], first);
        QCOMPARE(lang[28], last);
        // Indexes 0 and 29 lie outside 1 to 28 and give an empty string.
        QCOMPARE(lang[0], QString());
        QCOMPARE(lang[29], QString());
    }

    // The good file is loaded first, so each refused load can be seen leaving the earlier table in
    // place.
    void languageFileRefusals() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("good.lng"), "BEGIN\nkept\n");
        // "Begin" differs in case and " BEGIN" has a leading blank, so this file has no line that
        // starts the table and must throw like the missing file.
        WriteFile(dir.filePath("nobegin.lng"), "Begin\n BEGIN\nline\n");
        LanguageStrings lang;
        lang.Load(dir.filePath("good.lng"));
        for (const char* name : {"nobegin.lng", "missing.lng"}) {
            QVERIFY_THROWS_EXCEPTION(AppError, lang.Load(dir.filePath(name)));
            QCOMPARE(lang[1], QString("kept"));  // the table stays as it was
        }
    }

    // Expected ticks are (height - 6) to arrive, (delay + 1) resting and 17 to leave: 13 + 81 + 17
    // = 111 for height 19 and delay 80, 19 + 6 + 17 = 42 for height 25 and delay 5.
    void statusMessageTicks_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("ticks");
        // H-6 ticks to arrive, delay+1 resting, 17 to leave.
        QTest::newRow("defaults") << 19 << 80 << 13 + 81 + 17;
        QTest::newRow("delay 0 still rests once") << 19 << 0 << 13 + 1 + 17;
        QTest::newRow("taller bar") << 25 << 5 << 19 + 6 + 17;
    }
    void statusMessageTicks() {
        QFETCH(int, height);
        QFETCH(int, delay);
        QFETCH(int, ticks);
        StatusMessenger m;
        m.delay = static_cast<std::uint16_t>(delay);
        m.Start("hello");
        QCOMPARE(TicksToVanish(m, height), ticks);
        QVERIFY(!m.Active());
        // Once the message has gone, a further tick asks for no repaint.
        QVERIFY(!m.OnTimer(height).repaint);  // idle: nothing happens
    }

    // With delay 3 a message takes 13 + 4 + 17 = 34 ticks at height 19, which the last check uses
    // after the replacement.
    void statusMessageFramesAndReplacement() {
        StatusMessenger m;
        m.delay = 3;
        m.Start("first");
        // The boolean argument changes the position: with true the text starts at -9, above a bar
        // 19 high, with false at 3.
        QCOMPARE(m.TextTop(19, true), -9);  // above the bar
        QCOMPARE(m.TextTop(19, false), 3);
        // Each of the 13 arriving ticks asks for a repaint; after them the text rests at 4, and
        // the first resting tick asks for none.
        for (int i = 0; i < 13; ++i) QVERIFY(m.OnTimer(19).repaint);
        QCOMPARE(m.TextTop(19, true), 4);  // resting
        QVERIFY(!m.OnTimer(19).repaint);
        // Starting a new message while one rests resets DropPosition and PauseCount to 0, so the
        // full 34-tick cycle runs again.
        m.Start("second");  // replaces it and starts again from the top
        QCOMPARE(m.Text(), QString("second"));
        QCOMPARE(m.DropPosition(), 0);
        QCOMPARE(m.PauseCount(), 0);
        QCOMPARE(TicksToVanish(m, 19), 13 + 4 + 17);
    }

    // A 24 x 24 block, red on the left half and blue on the right, sits on a transparent 32 x 32
    // picture; after Encode and Decode each colour and the transparent border must come back.
    void iconImageRoundTrip() {
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        for (int y = 4; y < 28; ++y)
            for (int x = 4; x < 28; ++x) picture.setPixel(x, y, x < 16 ? 0xffff0000 : 0xff0000ff);
        picture.setPixel(0, 31, 0xff00ff00);  // bottom-left corner: rows are stored bottom-up
        const QByteArray bytes = IconCodec::Encode(picture);
        // Both the total length and the first six bytes are compared exactly, so any change to the
        // encoder's layout fails here.
        QCOMPARE(bytes.size(), 766);
        QCOMPARE(bytes.left(6), QByteArray("\0\0\1\0\1\0", 6));
        const QImage back = IconCodec::Decode(bytes);
        QCOMPARE(back.size(), QSize(32, 32));
        QCOMPARE(back.pixel(5, 5), 0xffff0000u);
        QCOMPARE(back.pixel(20, 20), 0xff0000ffu);
        QCOMPARE(back.pixel(0, 31), 0xff00ff00u);
        QCOMPARE(qAlpha(back.pixel(1, 1)), 0);  // masked
    }

    // The image has 64 x 64 pixels but a device pixel ratio of 2; the decoded 32 x 32 picture must
    // be red at both (1,1) and (30,30).
    void iconFromADoubledScreenFillsTheImage() {
        QImage doubled(64, 64, QImage::Format_ARGB32);
        doubled.fill(Qt::red);
        doubled.setDevicePixelRatio(2.0);
        const QImage back = IconCodec::Decode(IconCodec::Encode(doubled));
        QCOMPARE(back.pixel(1, 1), 0xffff0000u);
        QCOMPARE(back.pixel(30, 30), 0xffff0000u);
    }

    // Each row damages a copy of the encoding of a null QImage or gives bytes no encoder wrote;
    // Decode must give a null image for every one.
    void iconImageRefusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray good = IconCodec::Encode(QImage());
        QTest::newRow("all zero") << QByteArray(766, '\0');
        QTest::newRow("truncated") << good.left(600);
        QByteArray huge = good;
        huge[22 + 4] = '\x7f';  // width 127 + ...: rows run past the end
        huge[22 + 5] = '\x7f';
        QTest::newRow("width past end") << huge;
        QByteArray offset = good;
        offset[18] = '\xff';
        offset[19] = '\xff';
        QTest::newRow("image offset past end") << offset;
    }
    void iconImageRefusals() {
        QFETCH(QByteArray, bytes);
        QVERIFY(IconCodec::Decode(bytes).isNull());
    }

    // The text file's icon must have more than 50 of its 1024 pixels not fully transparent; the 64
    // x 32 picture must shrink to 32 x 16, red at row 16 and transparent at row 2.
    void iconForFileUsesTheThemeOrAThumbnail() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("notes.txt"), "hello\n");
        QImage red(64, 32, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(dir.filePath("red.png")));
        const QImage textIcon =
            IconCodec::Decode(IconCodec::ForFile(dir.filePath("notes.txt"), true));
        QVERIFY(!textIcon.isNull());
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) opaque += qAlpha(textIcon.pixel(x, y)) > 0;
        QVERIFY2(opaque > 50, "the theme gave no icon for a text file");
        // A picture becomes its own thumbnail, kept in proportion (64 x 32 -> 32 x 16).
        const QImage thumb = IconCodec::Decode(IconCodec::ForFile(dir.filePath("red.png"), true));
        QCOMPARE(thumb.pixel(16, 16), 0xffff0000u);
        QCOMPARE(qAlpha(thumb.pixel(16, 2)), 0);
        const QImage plain = IconCodec::Decode(IconCodec::ForFile(dir.filePath("red.png"), false));
        // With false the result must not be that thumbnail: either the centre is not red or row 2
        // is not transparent.
        QVERIFY(plain.pixel(16, 16) != 0xffff0000u || qAlpha(plain.pixel(16, 2)) != 0);
    }

    // A name from the file system shown in the window: nothing in it can begin a line or
    // turn the text around, and every shown form reads back one way.
    void displayPaths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "/home/ann/Bank 2024.bnk"
                               << "/home/ann/Bank 2024.bnk";
        QTest::newRow("newline") << "/tmp/a\nb.bnk"
                                 << "/tmp/a\\nb.bnk";
        QTest::newRow("return, tab") << "a\rb\tc"
                                     << "a\\rb\\tc";
        QTest::newRow("escape sequence") << "\x1b[31mred"
                                         << "\\x1b[31mred";
        QTest::newRow("DEL") << QString("x") + QChar(0x7f) << "x\\x7f";
        QTest::newRow("C1 next line") << QString("a") + QChar(0x85) + "b"
                                      << "a\\u0085b";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) << "a\\u2028";
        QTest::newRow("right-to-left override") << QString("photo") + QChar(0x202e) + "gpj.exe"
                                                << "photo\\u202egpj.exe";
        QTest::newRow("letters beyond ASCII") << "Müller/日記.bnk"
                                              << "Müller/日記.bnk";
        // A backslash before D is kept single, but before n it is doubled, since "\n" would read
        // back as a line break.
        QTest::newRow("backslash before a letter") << "C:\\Data"
                                                   << "C:\\Data";
        QTest::newRow("backslash that would read as an escape") << "a\\nb"
                                                                << "a\\\\nb";
        // The text is a, a backslash and a line break: the backslash doubles and the line break
        // becomes \n, giving a\\\n as shown.
        QTest::newRow("backslash before a control") << "a\\\n"
                                                    << "a\\\\\\n";
    }
    void displayPaths() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(DisplayPath(text), shown);
    }

    // On an 800 x 600 screen a frame keeps its size when it fits and is moved in: one at 90000,
    // 70000 moves to 800 - 300 = 500 and 600 - 200 = 400, and one wider than the screen is cut to
    // 800 and put at x 0.
    void fittingWithinAScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 800, 600);
        QTest::newRow("on the screen") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
        QTest::newRow("huge") << QRect(0, 0, 100000, 100000) << screen;
        QTest::newRow("far right and below")
            << QRect(90000, 70000, 300, 200) << QRect(500, 400, 300, 200);
        QTest::newRow("above and left") << QRect(-50000, -20, 300, 200) << QRect(0, 0, 300, 200);
        QTest::newRow("wider than the screen, off to the left")
            << QRect(-400, 100, 1000, 200) << QRect(0, 100, 800, 200);
    }
    void fittingWithinAScreen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, fitted);
        // The second check moves frame and screen 800 to the right, so the fit works from the
        // screen's own origin, not from (0,0).
        QCOMPARE(FitWithin(frame, QRect(0, 0, 800, 600)), fitted);
        // Another screen to the right of the first.
        QCOMPARE(FitWithin(frame.translated(800, 0), QRect(800, 0, 800, 600)),
                 fitted.translated(800, 0));
    }

    // What Qt left of the command line: options never become words of the bank's name.
    void commandLineBankWords_data() {
        // A Qt option is dropped with its value, given apart ("-display :0") or after "="; one at
        // the end with no value is dropped alone.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("unknown");
        const QString none;
        QTest::newRow("path with a blank")
            << QStringList{"My", "Bank.bnk"} << QStringList{"My", "Bank.bnk"} << none;
        QTest::newRow("a Qt option Qt left (another platform's)")
            << QStringList{"-display", ":0", "a.bnk"} << QStringList{"a.bnk"} << none;
        QTest::newRow("a Qt option without its value")
            << QStringList{"a.bnk", "-style"} << QStringList{"a.bnk"} << none;
        QTest::newRow("two dashes and a value after =")
            << QStringList{"--style=fusion", "-sync", "a.bnk"} << QStringList{"a.bnk"} << none;
        QTest::newRow("allow debugging")
            << QStringList{"--allow-debugging", "a", "b"} << QStringList{"a", "b"} << none;
        // After "--" every argument is a word, and "--" itself is not one.
        QTest::newRow("after --, options are words")
            << QStringList{"x", "--", "--allow-debugging", "-style"}
            << QStringList{"x", "--allow-debugging", "-style"} << none;
        // A single-dash word that is no known option stays a word of the name.
        QTest::newRow("one dash that is no option")
            << QStringList{"-notes", "2024.bnk"} << QStringList{"-notes", "2024.bnk"} << none;
        QTest::newRow("unknown option")
            << QStringList{"a.bnk", "--open"} << QStringList{"a.bnk"} << QString("--open");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << none;
    }
    void commandLineBankWords() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, words);
        QFETCH(QString, unknown);
        // The program path is put first, as in a real argument list, and the expected words leave
        // it out.
        arguments.prepend("/usr/bin/cofferlane");
        const BankWords got = BankWordsOf(arguments);
        QCOMPARE(got.unknownOption, unknown);
        // The words are compared only when no unknown option is expected.
        if (unknown.isEmpty()) QCOMPARE(got.words, words);
    }

    // Answered before Qt starts, up to "--".
    void commandLineEarlyOptions_data() {
        // "--help" wins over "--version" whatever their order, and nothing after "--" counts, not
        // even "--allow-debugging".
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("allowDebugging");
        const int run = int(EarlyOptions::Action::Run), help = int(EarlyOptions::Action::Help),
                  version = int(EarlyOptions::Action::Version);
        QTest::newRow("bank") << QStringList{"a.bnk"} << run << false;
        QTest::newRow("--help") << QStringList{"a.bnk", "--help"} << help << false;
        QTest::newRow("-h") << QStringList{"-h"} << help << false;
        QTest::newRow("--version") << QStringList{"--version"} << version << false;
        QTest::newRow("help wins") << QStringList{"--version", "--help"} << help << false;
        QTest::newRow("after --") << QStringList{"--", "--help", "--allow-debugging"} << run
                                  << false;
        QTest::newRow("allow debugging")
            << QStringList{"--allow-debugging", "a.bnk"} << run << true;
    }
    void commandLineEarlyOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, allowDebugging);
        // bytes is filled completely and outlives the call, so each argv entry points at UTF-8
        // data that stays valid while ReadEarlyOptions reads it.
        std::vector<QByteArray> bytes{"cofferlane"};
        for (const QString& a : arguments) bytes.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) argv.push_back(b.constData());
        const EarlyOptions got = ReadEarlyOptions(int(argv.size()), argv.data());
        QCOMPARE(int(got.action), action);
        QCOMPARE(got.allowDebugging, allowDebugging);
    }
};

COFFERLANE_GUI_TEST_MAIN(TestShellParts)
#include "TestShellParts.moc"
