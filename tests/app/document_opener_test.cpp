// Documents handed to the real desktop launcher, here a stand-in for xdg-open: its answer comes
// back from another thread, and a refusal becomes a message on the window's thread.
#include "app/document_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/dialogs.h"
#include "platform/shell.h"
#include "tests/support/scoped_variable.h"

#include "tests/app/qt_printers.h"

namespace {

using terv::app::DialogScript;
using terv::app::Document;
using terv::app::DocumentOpener;
using terv::platform::ShellResult;
using terv::platform::ShellStatus;

// openFailureText gives a fixed opening, the path, an empty line and then the reason, and the test
// takes these apart. The code 7 is the same for every status, so the reasons can differ through
// the status alone.
TEST(OpenFailureText, NamesTheFileAndSaysWhyInRussian) {
    const QString path = QStringLiteral("/data/Отчёт.xls");
    const ShellStatus failures[] = {ShellStatus::FileNotFound,     ShellStatus::PathNotFound, ShellStatus::NoApplication,
                                    ShellStatus::AccessDenied,     ShellStatus::SharingViolation,
                                    ShellStatus::OutOfMemory,      ShellStatus::NoOpener,     ShellStatus::Failed};
    QStringList reasons;
    for (const ShellStatus status : failures) {
        const QString text = terv::app::openFailureText(Document::Workbook, path, {status, 7});
        ASSERT_TRUE(text.startsWith(QStringLiteral("Не удалось открыть файл\n") + path + QStringLiteral("\n\n")))
            << text.toStdString();
        // The reason is what follows the last line break, so it has to fit on one line of the
        // text.
        const QString reason = text.mid(text.lastIndexOf(u'\n') + 1);
        EXPECT_TRUE(reason.endsWith(u'.')) << reason.toStdString();
        // Only the file type and the launcher and its package are written in Latin letters.
        QString russian = reason;
        russian.remove(QStringLiteral("«.xls»")).remove(QStringLiteral("xdg-open")).remove(QStringLiteral("xdg-utils"));
        EXPECT_FALSE(russian.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << reason.toStdString();
        reasons.append(reason);
    }
    // Each failure has a reason of its own.
    reasons.removeDuplicates();
    // Eight statuses went in, so eight reasons must be left once duplicates are gone.
    EXPECT_EQ(reasons.size(), qsizetype(std::size(failures)));

    // A name without a dot has no type to put in quotes, so the text needs other words for it.
    EXPECT_TRUE(terv::app::openFailureText(Document::Workbook, QStringLiteral("/data/README"),
                                           {ShellStatus::NoApplication, 31})
                    .contains(QStringLiteral("файлов без расширения")));
}

#ifndef Q_OS_WIN

// Puts a stand-in for xdg-open first on PATH. It waits for "release" when told to, and exits with
// the status written in "status"; "ran" tells that it has run to its end.
class DesktopLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("bin"));
        const QString opener = dir.filePath(QStringLiteral("bin/xdg-open"));
        QFile script(opener);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script calls sleep and cat by full path because PATH will hold only the bin folder.
        // The wait ends by itself after 400 rounds of 0.05 seconds, about 20 seconds, so a missing
        // release cannot leave it running for good.
        script.write(("#!/bin/sh\n"
                      "dir='" + dir.path().toUtf8() + "'\n"
                      "i=0\n"
                      "while [ -e \"$dir/hold\" ] && [ ! -e \"$dir/release\" ] && [ $i -lt 400 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                      "status=$(/bin/cat \"$dir/status\")\n"
                      ": > \"$dir/ran\"\n"
                      "exit $status\n"));
        script.close();
        // Without the execute permission the file could not be started as a program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        document = dir.filePath(QStringLiteral("Руководство пользователя.doc"));
        QFile(document).open(QIODevice::WriteOnly);
        path = std::make_unique<terv::testsupport::ScopedVariable>("PATH", dir.filePath(QStringLiteral("bin")).toStdString());
        // A handler left by another test would take the call before it reached the launcher.
        terv::platform::setShellHandler(nullptr);
    }

    // Lets a script that is still waiting go on, even when a test stopped early.
    void TearDown() override { touch(QStringLiteral("release")); }

    void touch(const QString& name) { QFile(dir.filePath(name)).open(QIODevice::WriteOnly); }
    void exitWith(int status) {
        QFile file(dir.filePath(QStringLiteral("status")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
    }
    // The desktop's answer is read by a thread that open() starts and that ends once it has
    // handed the answer over; a message it queued is then waiting for the window's thread. So an
    // open has settled when every thread it started has ended and the queued events have run.
    static QStringList threads() {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    void openAndWatch(DocumentOpener& opener, int showCommand, Document document) {
        const QStringList before = threads();
        opener.open(this->document, showCommand, document);
        started = threads();
        for (const QString& id : before) started.removeAll(id);
    }
    bool waitUntilSettled() {
        if (started.isEmpty()) return false;  // no answer to wait for: the test would prove nothing
        const bool ended = QTest::qWaitFor([&] {
            const QStringList now = threads();
            return std::none_of(started.begin(), started.end(), [&](const QString& id) { return now.contains(id); });
        }, 20000);
        QCoreApplication::processEvents();
        return ended;
    }

    QTemporaryDir dir;
    QString document;
    std::unique_ptr<terv::testsupport::ScopedVariable> path;
    DialogScript script;
    QWidget window;
    QStringList started;
};

TEST_F(DesktopLauncher, ARefusalComesBackAsAMessageOnTheWindowsThread) {
    exitWith(3);  // xdg-open: no application for this type
    DocumentOpener opener(&window);
    openAndWatch(opener, terv::platform::kShowRestore, Document::Manual);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_EQ(script.boxes().size(), 1u);
    EXPECT_EQ(script.boxes()[0].text,
              terv::app::openFailureText(Document::Manual, document, {ShellStatus::NoApplication, 3}));
    EXPECT_EQ(script.boxes()[0].parent, &window);
}

TEST_F(DesktopLauncher, ADocumentThatOpenedSaysNothing) {
    exitWith(0);
    DocumentOpener opener(&window);
    openAndWatch(opener, terv::platform::kShowNormal, Document::Workbook);
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    EXPECT_TRUE(script.boxes().empty());
}

TEST_F(DesktopLauncher, AnAnswerArrivingAfterTheWindowIsGoneIsDropped) {
    exitWith(4);
    touch(QStringLiteral("hold"));
    auto opener = std::make_unique<DocumentOpener>(&window);
    openAndWatch(*opener, terv::platform::kShowNormal, Document::Workbook);
    opener.reset();
    touch(QStringLiteral("release"));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    EXPECT_TRUE(script.boxes().empty());
}

#endif

}  // namespace
