#pragma once
// What the command suites share: real banks in a temporary folder made by the engine, the
// main window with its questions answered directly, and a fresh engine to read a bank back,
// so that a test checks the bank itself, not the window.

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <map>
#include <memory>

#include "AppPaths.h"
#include "BankListView.h"
#include "GuiTestMain.h"
#include "ScriptedQuestions.h"
#include "TMainForm.h"
#include "bank/BankEngine.h"
#include "support/FaultyFileSystem.h"

// Test code only: the suites name the program's types plainly.
using namespace cofferlane;

inline const QString kPassword = QStringLiteral("open sesame");

inline QByteArray Pattern(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u + static_cast<quint32>(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// The bank as the engine sees it after a fresh open.
struct Opened {
    NullBankEvents quiet;
    BankEngine engine{quiet};
    Bank bank;
    std::vector<BankedFileEntry> files;
    OpenStatus status = OpenStatus::NotABank;
    explicit Opened(const QString& path, const QString& password = kPassword) {
        status = engine.OpenBank(bank, path.toStdString(), password.toStdString()).status;
        if (status == OpenStatus::Opened) files = engine.ListFiles(bank);
    }
    // The bank opened with the password (a wrong one leaves the header's path set).
    [[nodiscard]] bool Ok() const { return status == OpenStatus::Opened && bank.IsOpen(); }
    [[nodiscard]] QStringList Names() const {
        QStringList names;
        for (const auto& f : files)
            names << QString::fromStdString(std::string(FileNamePart(f.record.FileName)));
        return names;
    }
    [[nodiscard]] QByteArray Data(std::size_t index) {
        QByteArray out;
        (void)engine.GetFileTo(bank, index, [&](const std::uint8_t* p, std::size_t n) {
            out.append(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
        });
        return out;
    }
};

class CommandFixture {
  protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedQuestions m_ask;
    std::unique_ptr<ProgramParts> m_program;

    QString Path(const QString& name) const { return m_dir->filePath(name); }

    QString Source(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(Path("src"));
        const QString path = Path("src/" + name);
        WriteFile(path, bytes);
        return path;
    }

    // A bank made by the engine: `files` (name -> bytes) at the root, `folders` empty.
    QString MakeBank(const std::map<QString, QByteArray>& files, const QStringList& folders = {},
                     std::uint16_t cipherCode = 88) {
        const QString path = Path("vault.bnk");
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        bank.InitNew(path.toStdString(), cipherCode, kPassword.toStdString());
        if (!engine.CreateBank(bank)) return {};
        for (const QString& f : folders) (void)engine.AddFolder(bank, f.toStdString());
        std::vector<std::string> sources;
        for (const auto& [name, bytes] : files)
            sources.push_back(Source(name, bytes).toStdString());
        if (!sources.empty() && !engine.AddFiles(bank, sources, "\\").added) return {};
        return path;
    }

    // The program, started at the first use.
    ProgramParts& Parts() {
        if (!m_program) {
            QFile ini(Path("Cofferlane.ini"));
            ini.open(QIODevice::WriteOnly);
            ini.write("[Internal]\nCheck Association=0\n[View]\nShow Details=1\n");
            ini.close();
            m_program = StartProgram(&m_ask);
        }
        return *m_program;
    }
    TMainForm& Form() { return Parts().Window(); }

    // The window's engine works through `m_faulty` (a file system that fails the calls it is
    // armed for) until Unroute.
    test::FaultyFileSystem m_faulty;
    bool RouteThroughFaulty() { return Route(&m_faulty); }
    bool Unroute() { return Route(nullptr); }
    bool Route(FileSystem* fs) {
        BankController& controller = Parts().Controller();
        auto done = std::make_shared<std::atomic<bool>>(false);
        controller.RunBetweenJobs([&controller, fs, done](Bank&) {
            controller.RouteBankFiles(fs);
            *done = true;
        });
        return QTest::qWaitFor([done] { return done->load(); });
    }

    bool Open(const QString& bank) {
        m_ask.passwords.push_back(kPassword);
        Form().OpenBank(bank);
        return Settle(Parts()) && Parts().Controller().IsOpen();
    }

    bool Trigger(const char* action) {
        QAction* a = Form().ActionNamed(QString::fromLatin1(action));
        if (a == nullptr) return false;
        a->trigger();
        return Settle(Parts());
    }

    // A key press in the file list, with the window active so that shortcuts apply; true
    // once the window has done what the key started.
    bool PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        TMainForm& form = Form();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form)) return false;
        QAbstractItemView* view = form.ListView()->ActiveView();
        view->setFocus();
        QTest::keyClick(view, key, modifiers);
        return Settle(Parts());
    }

    int Row(const QString& caption) {
        BankListView* list = Form().ListView();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == caption) return i;
        return -1;
    }

    void SelectCaptions(const QStringList& captions) {
        Form().ListView()->ClearSelection();
        bool first = true;
        for (const QString& c : captions) {
            Form().ListView()->Select(Row(c), !first);
            first = false;
        }
    }

    // For init() and cleanup().
    void Begin() {
        m_dir = std::make_unique<QTemporaryDir>();
        AppPaths::SetConfigDirOverride(m_dir->path());
        m_ask = ScriptedQuestions();
        m_faulty.Disarm();
    }
    void End() {
        if (m_program) {
            QVERIFY(Settle(*m_program));
            QVERIFY(Unroute());
            m_program->SetQuestions(nullptr);
        }
        m_program.reset();
        QCOMPARE(m_ask.unexpected, 0);
    }
};
