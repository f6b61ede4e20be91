// Recovering a damaged bank from the real main window: the failed open offers it (with the
// password typed for the open), Tools > Recover Files From a Damaged Bank asks for the bank,
// the new name and the password; the report is shown, the new bank opens with every file, and
// the damaged bank is never written. A wrong password, an existing name and a plain refusal
// of the offer write nothing. A recovery that lost anything says so with a warning, and the
// report window saves the very text cofferlane-cli prints.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "BankController.h"
#include "CommandFixture.h"
#include "DialogQuestions.h"
#include "ModalScript.h"
#include "bank/engine/RecoverReport.h"
#include "bank/format/BankFormat.h"
#include "commands/RecoverCommand.h"
#include "dialogs/RecoveryReportWindow.h"

class TestRecover : public QObject, protected CommandFixture {
    Q_OBJECT

    const QByteArray m_big = Pattern(70000, 3);

    // A bank of three files (one in a folder), then damaged as `how` says.
    QString DamagedBank(const QString& how) {
        const QString bank = MakeBank({{"a.txt", "alpha"}, {"big.bin", m_big}}, {"Work"});
        {
            Opened o(bank);
            const std::string inner = Source("inner.txt", "in the folder").toStdString();
            if (!o.engine.AddFiles(o.bank, std::span(&inner, 1), "Work").added) return {};
        }
        QFile f(bank);
        if (!f.open(QIODevice::ReadWrite)) return {};
        if (how == "header zeroed") {
            f.write(QByteArray(static_cast<qsizetype>(kBankHeaderSize), '\0'));
        } else {  // the first offset entry points past the end of the file
            f.seek(static_cast<qint64>(header_offset::Offsets));
            f.write(QByteArray("\x00\xff\xff\x7f", 4));
        }
        return bank;
    }

    void CheckRecovered(const QString& target) {
        QCOMPARE(Parts().Controller().Path(), target);
        Opened check(target);
        QVERIFY(check.Ok());
        // Files found outside a broken offset table come after those it still lists.
        QStringList names = check.Names();
        names.sort();
        QCOMPARE(names, QStringList({"a.txt", "big.bin", "inner.txt"}));
        const auto at = [&](const QString& name) { return check.Names().indexOf(name); };
        QCOMPARE(check.Data(at("big.bin") + 1), m_big);
        QCOMPARE(check.Data(at("a.txt") + 1), QByteArray("alpha"));
        QCOMPARE(check.files[at("inner.txt")].record.Folder, std::string("Work"));
        QVERIFY(Row("a.txt") >= 0 && Row("big.bin") >= 0);
    }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void aDamagedOpenOffersRecoveryWithTheTypedPassword_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("header zeroed") << "header zeroed";
        QTest::newRow("offset past the end") << "offset past the end";
    }
    void aDamagedOpenOffersRecoveryWithTheTypedPassword() {
        QFETCH(QString, damage);
        const QString bank = DamagedBank(damage);
        QVERIFY(!bank.isEmpty());
        const QByteArray before = ReadFile(bank);
        const QString target = Path("vault (recovered).bnk");
        m_ask.offers.push_back(true);
        m_ask.saveFiles.push_back(target);
        QVERIFY(!Open(bank) || Parts().Controller().Path() == target);
        QVERIFY(Settle(Parts()));

        QCOMPARE(m_ask.Texts("password"), QStringList{bank});  // asked once, for the open
        QCOMPARE(m_ask.Texts("save"), QStringList{target});    // proposed beside it
        QVERIFY(m_ask.Texts("offer").first().endsWith("[Recover its files into a new bank...]"));
        const QStringList reports = m_ask.Texts("report");
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().startsWith("3 files found: 3 recovered into " + target));
        QVERIFY(reports.first().contains("inner.txt (folder Work), 13 bytes"));
        QCOMPARE(m_ask.asked.back().icon, Questions::Icon::Information);  // nothing lost
        CheckRecovered(target);
        QCOMPARE(ReadFile(bank), before);
    }

    void declinedOfferWritesNothing() {
        const QString bank = DamagedBank("header zeroed");
        m_ask.offers.push_back(false);
        QVERIFY(!Open(bank));
        QVERIFY(Settle(Parts()));
        QCOMPARE(m_ask.Texts("offer").size(), 1);
        QVERIFY(m_ask.Texts("save").isEmpty());
        QVERIFY(!QFileInfo::exists(RecoverCommand::ProposedName(bank)));
    }

    void toolsMenuAsksBankNameAndPassword() {
        const QString bank = DamagedBank("header zeroed");
        const QByteArray before = ReadFile(bank);
        QAction* menu = Form().ActionNamed("RecoverMenu");
        QVERIFY(menu != nullptr && menu->isEnabled());
        QVERIFY(menu->text().contains("Recover Files From a Damaged Bank"));

        // A wrong password: nothing written, nothing opened.
        const QString target = Path("vault (recovered).bnk");
        m_ask.openFiles.push_back({bank});
        m_ask.saveFiles.push_back(target);
        m_ask.passwords.push_back("not the password");
        QVERIFY(Trigger("RecoverMenu"));
        QVERIFY(m_ask.Texts("tell").last().contains("fits this bank under no cipher"));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!Parts().Controller().IsOpen());

        // An existing name is refused and another asked for; the password comes last.
        WriteFile(Path("taken.bnk"), "someone else's");
        m_ask.openFiles.push_back({bank});
        m_ask.saveFiles.push_back(Path("taken.bnk"));
        m_ask.saveFiles.push_back(target);
        m_ask.passwords.push_back(kPassword);
        QVERIFY(Trigger("RecoverMenu"));
        QVERIFY(Settle(Parts()));
        QVERIFY(m_ask.Texts("tell").last().contains("exists already"));
        QCOMPARE(ReadFile(Path("taken.bnk")), QByteArray("someone else's"));
        QCOMPARE(m_ask.asked.back().kind, QString("report"));
        CheckRecovered(target);
        QCOMPARE(ReadFile(bank), before);
    }

    void cancelLeavesNoNewBank() {
        // Large enough that the cancel, pressed as the job starts, finds it copying.
        const QString bank = MakeBank({{"large.bin", Pattern(6 * 1024 * 1024, 5)}});
        QFile f(bank);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(static_cast<qsizetype>(kBankHeaderSize), '\0'));
        f.close();
        const QString target = Path("vault (recovered).bnk");
        m_ask.openFiles.push_back({bank});
        m_ask.saveFiles.push_back(target);
        m_ask.passwords.push_back(kPassword);
        Form().ActionNamed("RecoverMenu")->trigger();
        QVERIFY(Parts().Controller().Busy());
        Parts().Controller().Cancel();  // what the Status window's Cancel does
        QVERIFY(Settle(Parts()));
        QVERIFY(Form().StatusLine()->Messenger().Text().contains("Recovery cancelled"));
        QVERIFY(m_ask.Texts("report").isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(Path("")).entryList({"*.new"}, QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!Parts().Controller().IsOpen());
    }

    // The first 40 KB of a bank whose first file is large zeroed: that file is lost. The report
    // has a warning icon, counts it lost, and is word for word the text of the bank layer that
    // cofferlane-cli prints.
    void aLossIsShownWithAWarningInTheCliWords() {
        const QString bank = MakeBank({{"big.bin", m_big}, {"notes.txt", "kept"}});
        {
            QFile f(bank);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(40 * 1024, '\0'));
        }
        const QString target = Path("vault (recovered).bnk");
        m_ask.openFiles.push_back({bank});
        m_ask.saveFiles.push_back(target);
        m_ask.passwords.push_back(kPassword);
        QVERIFY(Trigger("RecoverMenu"));
        QVERIFY(Settle(Parts()));
        const auto& report = m_ask.asked.back();
        QCOMPARE(report.kind, QString("report"));
        QCOMPARE(report.icon, Questions::Icon::Warning);
        QVERIFY(report.text.startsWith("2 files found: 1 recovered into " + target + ", 1 lost\n"));

        NullBankEvents quiet;
        BankEngine engine(quiet);
        const RecoveryReport again = engine.Recover(bank.toStdString(), kPassword.toStdString(),
                                                    Path("again.bnk").toStdString());
        QCOMPARE(report.text,
                 QString::fromStdString(RecoveryReportText(again, target.toStdString())));
    }

    // The real report window: the icon the report asks for, the totals and the list, and Save,
    // which writes the summary, an empty line and the details.
    void theReportWindowSavesTheWholeText() {
        DialogQuestions real(Form());
        Form().show();
        const QString summary = "2 files found: 1 recovered into x.bnk, 1 lost\n";
        const QString details = "recovered as 1: a.txt, 5 bytes\nlost: 8 bytes at bytes 1 to 8\n";
        const QString saved = Path("report.txt");
        bool warned = false;
        QString shownSummary;
        QString shownDetails;
        ModalScript script;
        script
            .Then([&](QWidget* w) {
                auto* window = qobject_cast<RecoveryReportWindow*>(w);
                if (window == nullptr) return false;
                warned = window->findChild<QLabel*>("ReportIcon")->property("warning").toBool();
                shownSummary = window->findChild<QLabel*>("ReportSummary")->text();
                shownDetails = window->findChild<QPlainTextEdit*>("ReportDetails")->toPlainText();
                QMetaObject::invokeMethod(window->findChild<QPushButton*>("SaveReportButton"),
                                          "click", Qt::QueuedConnection);
                return true;
            })
            .ChooseFile(saved)
            .Then([](QWidget* w) {
                auto* window = qobject_cast<RecoveryReportWindow*>(w);
                if (window == nullptr) return false;
                window->findChild<QPushButton*>("CloseReportButton")->click();
                return true;
            });
        real.Report("Recover", summary, details, Questions::Icon::Warning);
        QVERIFY(script.Done());
        QVERIFY(warned);
        QCOMPARE(shownSummary, summary.trimmed());
        QCOMPARE(shownDetails, details);
        QCOMPARE(ReadFile(saved), (summary + "\n" + details).toUtf8());
    }

    void proposedNameSkipsTakenNames() {
        const QString bank = Path("my.vault.bnk");
        QCOMPARE(RecoverCommand::ProposedName(bank), Path("my.vault (recovered).bnk"));
        WriteFile(Path("my.vault (recovered).bnk"), "x");
        QCOMPARE(RecoverCommand::ProposedName(bank), Path("my.vault (recovered 2).bnk"));
    }
};

COFFERLANE_GUI_TEST_MAIN(TestRecover)
#include "TestRecover.moc"
