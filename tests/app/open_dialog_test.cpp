#include "app/open_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "app/dialogs.h"

#include "tests/app/qt_printers.h"

namespace {

using terv::app::DialogScript;
using terv::app::FileChooser;
using terv::app::TOpenDialog;

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// A folder with workbooks, other files and a sub-folder, and the dialog opened in it.
class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"a.xls", "B.XLSX", "c.xlt", "d.txt", "e.xlsm", "f.xls.bak", "Отчёт.xls"})
            QFile(folder.filePath(QString::fromUtf8(name))).open(QIODevice::WriteOnly);
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Шаблоны")));
    }

    void open(const QString& fileName = QString()) {
        chooser = std::make_unique<FileChooser>(nullptr, folder.path(), fileName, TOpenDialog::filterText(),
                                                TOpenDialog::filterPatterns());
        chooser->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
        view = chooser->findChild<QTreeView*>(QStringLiteral("fileView"));
        nameEdit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        openButton = chooser->findChild<QPushButton*>(QStringLiteral("openButton"));
        ASSERT_TRUE(view && nameEdit && openButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().size() == 5; })) << shownNames().join(u' ').toStdString();
    }

    QStringList shownNames() const {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names.append(view->model()->index(row, 0, root).data().toString());
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    QString pathIn(const QString& name) const { return native(QDir(folder.path()).filePath(name)); }

    QTemporaryDir folder;
    std::unique_ptr<FileChooser> chooser;
    QTreeView* view = nullptr;
    QLineEdit* nameEdit = nullptr;
    QPushButton* openButton = nullptr;
};

TEST_F(FileChooserTest, ShowsFoldersAndTheThreeWorkbookTypesInAnyLetterCase) {
    open();
    EXPECT_EQ(shownNames(), (QStringList{QStringLiteral("a.xls"), QStringLiteral("B.XLSX"), QStringLiteral("c.xlt"),
                                         QStringLiteral("Отчёт.xls"), QStringLiteral("Шаблоны")}));
    const auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 1);
    EXPECT_EQ(types->currentText(), QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"));
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(chooser->isSizeGripEnabled());
    EXPECT_NE(chooser->minimumSize(), chooser->maximumSize());
}

TEST_F(FileChooserTest, ReturnsTypedNamesAsFullPathsWhetherOrNotTheyExist) {
    const QString elsewhere = native(QDir::cleanPath(QDir::tempPath() + QStringLiteral("/нигде/нет.xls")));
    const struct {
        QString typed;
        QStringList chosen;
    } cases[] = {
        {QStringLiteral("missing.xls"), {pathIn(QStringLiteral("missing.xls"))}},
        {QStringLiteral("  Отчёт.xls "), {pathIn(QStringLiteral("Отчёт.xls"))}},
        {elsewhere, {elsewhere}},
        {QStringLiteral("\"c.xlt\" \"нет такого.xlsx\""),
         {pathIn(QStringLiteral("c.xlt")), pathIn(QStringLiteral("нет такого.xlsx"))}},
    };
    for (const auto& c : cases) {
        open();
        nameEdit->setText(c.typed);
        QTest::mouseClick(openButton, Qt::LeftButton);
        EXPECT_EQ(chooser->result(), QDialog::Accepted) << c.typed.toStdString();
        EXPECT_EQ(chooser->chosenFiles(), c.chosen) << c.typed.toStdString();
    }
}

TEST_F(FileChooserTest, OpenOnAFolderNameGoesIntoTheFolder) {
    open();
    nameEdit->setText(QStringLiteral("Шаблоны"));
    QTest::keyClick(nameEdit, Qt::Key_Return);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(QDir(chooser->folder()), QDir(folder.filePath(QStringLiteral("Шаблоны"))));
    EXPECT_TRUE(nameEdit->text().isEmpty());

    // An empty name box opens nothing.
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_TRUE(chooser->isVisible());
}

TEST_F(FileChooserTest, SeveralFilesChosenInTheViewComeBackInTheFoldersOrder) {
    open();
    const auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex xlt = model->index(folder.filePath(QStringLiteral("c.xlt")));
    const QModelIndex xls = model->index(folder.filePath(QStringLiteral("a.xls")));
    // Selected lower one first.
    const bool xltFirst = xlt.row() < xls.row();
    view->selectionModel()->select(xltFirst ? xls : xlt, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(xltFirst ? xlt : xls, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList names = xltFirst ? QStringList{QStringLiteral("c.xlt"), QStringLiteral("a.xls")}
                                       : QStringList{QStringLiteral("a.xls"), QStringLiteral("c.xlt")};
    EXPECT_EQ(nameEdit->text(), u'"' + names[0] + QStringLiteral("\" \"") + names[1] + u'"');
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_EQ(chooser->chosenFiles(), (QStringList{pathIn(names[0]), pathIn(names[1])}));
}

TEST_F(FileChooserTest, OpensWithTheRememberedFileReadyToTakeAgain) {
    const QString remembered = pathIn(QStringLiteral("Шаблоны/форма.xls"));
    open(remembered);
    EXPECT_EQ(QDir(chooser->folder()), QDir(folder.path()));
    EXPECT_EQ(nameEdit->text(), remembered);
    QTest::keyClick(nameEdit, Qt::Key_Return);
    EXPECT_EQ(chooser->chosenFiles(), QStringList{remembered});
}

TEST(FileChooserNames, OneNameAsItStandsOrEachQuotedName) {
    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("Отчёт за год.xls"), {QStringLiteral("Отчёт за год.xls")}},
        {QStringLiteral("\"a b.xls\" \"c.xlt\""), {QStringLiteral("a b.xls"), QStringLiteral("c.xlt")}},
        {QStringLiteral("\"a.xls\"\"b.xls\""), {QStringLiteral("a.xls"), QStringLiteral("b.xls")}},
        // A closing quote forgotten at the end still gives the name.
        {QStringLiteral("\"a.xls\" \"\" \"b.xls"), {QStringLiteral("a.xls"), QStringLiteral("b.xls")}},
    };
    for (const auto& c : cases) EXPECT_EQ(FileChooser::splitNames(c.text), c.names) << c.text.toStdString();
}

TEST(OpenDialog, StartsInTheInitialFolderElseTheRememberedFilesFolder) {
    QTemporaryDir base;
    const QString initial = native(base.filePath(QStringLiteral("Шаблоны")));
    const QString other = native(base.filePath(QStringLiteral("Формы")));
    QDir(base.path()).mkdir(QStringLiteral("Шаблоны"));
    QDir(base.path()).mkdir(QStringLiteral("Формы"));
    const QString missing = native(base.filePath(QStringLiteral("нет")));
    const struct {
        QString initialDir;
        QString fileName;
        QString start;
    } cases[] = {
        {initial, other + QStringLiteral("/a.xls"), initial},
        {missing, other + QStringLiteral("/a.xls"), other},
        {QString(), other + QStringLiteral("/a.xls"), other},
        {missing, missing + QStringLiteral("/a.xls"), native(QDir::currentPath())},
        {QString(), QString(), native(QDir::currentPath())},
    };
    for (const auto& c : cases) {
        TOpenDialog dialog;
        dialog.setInitialDir(c.initialDir);
        dialog.setFileName(c.fileName);
        EXPECT_EQ(dialog.startFolder(), c.start) << c.initialDir.toStdString() << " | " << c.fileName.toStdString();
    }
}

TEST(OpenDialog, RemembersTheFirstChosenFileAndKeepsItOverACancel) {
    QTemporaryDir base;
    TOpenDialog dialog;
    dialog.setInitialDir(base.path());
    const QStringList chosen{native(base.filePath(QStringLiteral("б.xls"))), native(base.filePath(QStringLiteral("а.xlsx")))};
    DialogScript script;
    script.setNextFileNames(chosen);
    script.setNextCancel();

    ASSERT_TRUE(dialog.execute(nullptr));
    EXPECT_EQ(dialog.files(), chosen);
    EXPECT_EQ(dialog.fileName(), chosen.first());

    EXPECT_FALSE(dialog.execute(nullptr));
    EXPECT_EQ(dialog.files(), chosen);
    EXPECT_EQ(dialog.fileName(), chosen.first());

    ASSERT_EQ(script.fileDialogs().size(), 2u);
    const auto& first = script.fileDialogs()[0];
    EXPECT_EQ(first.folder, native(base.path()));
    EXPECT_TRUE(first.fileName.isEmpty());
    EXPECT_EQ(first.filterText, QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"));
    EXPECT_EQ(first.patterns, (QStringList{QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.xlt")}));
    EXPECT_TRUE(first.multiSelect);
    EXPECT_EQ(script.fileDialogs()[1].fileName, chosen.first());
}

}  // namespace
