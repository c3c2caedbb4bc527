/*
 * Tests the file dialog from its helper functions up to the finished window. The fixture tests
 * build a real folder of sample files, open a FileChooser in it, drive it with typed text, keys
 * and clicks, and compare the returned paths with ones built from the same folder. Plain tests
 * cover the static helpers that split names, write sizes and list places, as well as the fit to a
 * screen. TOpenDialog is tested last, with a DialogScript answering in place of the user, for its
 * choice of start folder and what it keeps between runs. The fixture tests must call open() before
 * they use the widget pointers, because it sets them anew for the dialog it has just built.
 */
#include "app/open_dialog.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

#include "app/dialogs.h"
#include "tests/support/scoped_variable.h"

#include "tests/app/qt_printers.h"

namespace {

using terv::app::DialogScript;
using terv::app::FileChooser;
using terv::app::TOpenDialog;

// Expected paths go through this because the results are compared as strings, and on Windows the
// separator would otherwise differ.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// WriteOnly truncates, so calling this on an existing file replaces its content with exactly
// `size` bytes. A failed assertion leaves only this function, not its caller.
void makeFile(const QString& path, qint64 size = 0) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
}

// A folder with workbooks, other files and a sub-folder, and the dialog opened in it.
class FileChooserTest : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so the tests can rely on the
    // folder being usable.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Four of these pass the first filter (a.xls, B.XLSX, c.xlt, Отчёт.xls) and one the second
        // (g.ODS). The upper-case endings check that matching ignores case; d.txt, e.xlsm and
        // f.xls.bak must stay hidden under both. A name added here changes the row counts the
        // tests wait for.
        for (const char* name : {"a.xls", "B.XLSX", "c.xlt", "d.txt", "e.xlsm", "f.xls.bak", "Отчёт.xls", "g.ODS"})
            makeFile(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Шаблоны")));
    }

    // May be called repeatedly in a test: the new dialog is built first, then the old one is
    // destroyed along with its widgets. Indexes and widget pointers taken from the earlier dialog
    // are invalid after that.
    void open(const QString& fileName = QString()) {
        chooser = std::make_unique<FileChooser>(nullptr, folder.path(), fileName, TOpenDialog::filters());
        chooser->show();
        // Simulated clicks and the geometry of rows need a window that is really on show, not
        // merely asked to appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
        details = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        nameEdit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(details && nameEdit && buttons);
        openButton = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(openButton, nullptr);
        // The file system model reads the folder in the background, so the rows arrive after
        // show(). Five is the four workbooks of the first filter plus the sub-folder; on a timeout
        // the names found so far are printed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().size() == 5; })) << shownNames().join(u' ').toStdString();
        // The model lists a folder's entries as they are read and sorts them a moment later, when
        // its event loop gets round to it; a test reading the view's order must not come between.
        auto* files = qobject_cast<QFileSystemModel*>(chooser->proxyModel()->sourceModel());
        ASSERT_NE(files, nullptr);
        // Sorting by the column and direction in the header yields the order the view is meant to
        // show, at once rather than on a later turn of the event loop.
        files->sort(details->header()->sortIndicatorSection(), details->header()->sortIndicatorOrder());
    }

    // The names the details view lists, in its order.
    QStringList shownNames() const {
        QStringList names;
        // Only rows directly under the root index count, since that index stands for the folder on
        // display; the model itself also holds the folders above it.
        const QModelIndex root = details->rootIndex();
        for (int row = 0; row < details->model()->rowCount(root); ++row)
            names.append(details->model()->index(row, 0, root).data().toString());
        return names;
    }

    // The row is found by its name in column 0, but the index returned is for the requested
    // column, so rowOf("a.xls", 1) gives the size cell. Without a match the index is invalid, and
    // its data() reads as empty text.
    QModelIndex rowOf(const QString& name, int column = 0) const {
        const QModelIndex root = details->rootIndex();
        for (int row = 0; row < details->model()->rowCount(root); ++row) {
            const QModelIndex index = details->model()->index(row, column, root);
            if (details->model()->index(row, 0, root).data().toString() == name) return index;
        }
        return {};
    }

    // Goes through the real button, so a disabled one swallows the click and the dialog stays
    // open.
    void clickOpen() { QTest::mouseClick(openButton, Qt::LeftButton); }

    QString pathIn(const QString& name) const { return native(QDir(folder.path()).filePath(name)); }

    // Declared before the dialog so that it is destroyed after it: members go in reverse order,
    // and the directory is removed only once nothing displays it.
    QTemporaryDir folder;
    std::unique_ptr<FileChooser> chooser;
    // These three point at children of the dialog, which owns them; they must not be deleted here.
    QTreeView* details = nullptr;
    QLineEdit* nameEdit = nullptr;
    QPushButton* openButton = nullptr;
};

TEST_F(FileChooserTest, ShowsFoldersAndTheThreeWorkbookTypesUnderTheFilterTextAsItStands) {
    open();
    QStringList names = shownNames();
    // Sorting takes the view's own order out of the comparison; this test is about which names
    // appear.
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.xls"), QStringLiteral("B.XLSX"), QStringLiteral("c.xlt"),
                                  QStringLiteral("Отчёт.xls"), QStringLiteral("Шаблоны")}));
    const auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    // Compared character for character, including the uneven spacing after the commas.
    EXPECT_EQ(types->currentText(), QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"));
    EXPECT_EQ(types->itemText(1), QStringLiteral("Таблица OpenDocument (*.ods)"));
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Открыть"));
    for (const QAbstractItemView* view : {static_cast<QAbstractItemView*>(details),
                                          static_cast<QAbstractItemView*>(chooser->findChild<QListView*>(QStringLiteral("listView")))})
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(chooser->isSizeGripEnabled());
    // Equal minimum and maximum sizes would mean a window of fixed size, which the grip could not
    // resize.
    EXPECT_NE(chooser->minimumSize(), chooser->maximumSize());
}

TEST_F(FileChooserTest, TheSecondEntryShowsTheOpenDocumentSpreadsheets) {
    open();
    auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice made by the
    // user, so it is sent by hand.
    emit types->activated(1);  // as a choice in the list, which the dialog listens to
    // The change of filter also takes effect with a delay. Two rows remain: g.ODS and the
    // sub-folder, as folders are shown whatever the filter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownNames().size() == 2; })) << shownNames().join(u' ').toStdString();
    QStringList names = shownNames();
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList{QStringLiteral("g.ODS"), QStringLiteral("Шаблоны")}));
}

TEST_F(FileChooserTest, ReturnsTypedNamesAsFullPathsWhetherOrNotTheyExist) {
    const QString elsewhere = native(QDir::cleanPath(QDir::tempPath() + QStringLiteral("/нигде/нет.xls")));
    // The cases cover a bare name, one with blanks around it that are trimmed, a full path kept as
    // typed, a path relative to the open folder, and several quoted names. Apart from Отчёт.xls
    // and c.xlt, none of the files exists, yet all are returned.
    const struct {
        QString typed;
        QStringList chosen;
    } cases[] = {
        {QStringLiteral("missing.xls"), {pathIn(QStringLiteral("missing.xls"))}},
        {QStringLiteral("  Отчёт.xls "), {pathIn(QStringLiteral("Отчёт.xls"))}},
        {elsewhere, {elsewhere}},
        {QStringLiteral("Шаблоны/новый.xls"), {pathIn(QStringLiteral("Шаблоны/новый.xls"))}},
        // An existing name among them: the view highlights it, the missing one still counts.
        {QStringLiteral("\"c.xlt\" \"нет такого.xlsx\""),
         {pathIn(QStringLiteral("c.xlt")), pathIn(QStringLiteral("нет такого.xlsx"))}},
    };
    for (const auto& c : cases) {
        open();
        // insert() puts the text in at the cursor and replaces a selection, closer to typing than
        // setText().
        nameEdit->insert(c.typed);
        ASSERT_TRUE(openButton->isEnabled()) << c.typed.toStdString();
        clickOpen();
        EXPECT_EQ(chooser->result(), QDialog::Accepted) << c.typed.toStdString();
        EXPECT_EQ(chooser->chosenFiles(), c.chosen) << c.typed.toStdString();
    }
}

TEST_F(FileChooserTest, AFolderIsNeverChosenAsAFile) {
    // A first dialog is opened just to read the order of the view. The result is the text the name
    // box should show when all is selected: the four workbooks, quoted and separated by blanks,
    // without the folder.
    const QString workbooksInViewOrder = [&] {
        open();
        QStringList quoted;
        for (const QString& name : shownNames())
            if (name != QStringLiteral("Шаблоны")) quoted.append(u'"' + name + u'"');
        return quoted.join(u' ');
    }();
    QStringList workbookPaths;
    // Splitting the quoted text again gives the names back in the same order, so the expected
    // paths follow the view too.
    for (const QString& name : FileChooser::splitNames(workbooksInViewOrder)) workbookPaths.append(pathIn(name));

    // Everything highlighted with Ctrl+A, the sub-folder included: only the workbooks come back.
    open();
    details->setFocus();
    QTest::keyClick(details, Qt::Key_A, Qt::ControlModifier);
    // Five selected rows prove that the folder really was part of the selection, so its absence
    // from the name box and the result is the dialog's doing.
    ASSERT_EQ(details->selectionModel()->selectedRows().size(), 5);
    EXPECT_EQ(nameEdit->text(), workbooksInViewOrder);
    clickOpen();
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->chosenFiles(), workbookPaths);

    // A folder typed among files is left out; a folder alone is gone into, and nothing is chosen.
    open();
    nameEdit->setText(QStringLiteral("\"Шаблоны\" \"a.xls\""));
    clickOpen();
    EXPECT_EQ(chooser->chosenFiles(), QStringList{pathIn(QStringLiteral("a.xls"))});

    // The second text names two folders and no file; the dialog then goes into the first of them,
    // as with a single folder.
    for (const QString& typed : {QStringLiteral("Шаблоны"), QStringLiteral("\"Шаблоны\" \"..\"")}) {
        open();
        nameEdit->setText(typed);
        QTest::keyClick(nameEdit, Qt::Key_Return);
        EXPECT_TRUE(chooser->isVisible()) << typed.toStdString();
        EXPECT_TRUE(chooser->chosenFiles().isEmpty());
        // Comparing QDir objects rather than strings makes different spellings of the same
        // directory count as equal.
        EXPECT_EQ(QDir(chooser->folder()), QDir(folder.filePath(QStringLiteral("Шаблоны")))) << typed.toStdString();
        EXPECT_TRUE(nameEdit->text().isEmpty());
    }

    // An empty name box opens nothing.
    open();
    nameEdit->clear();
    // Called directly, so that the outcome does not hang on whether the Open button is enabled for
    // an empty name.
    chooser->accept();
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_TRUE(chooser->chosenFiles().isEmpty());
}

TEST_F(FileChooserTest, SeveralFilesClickedInTheViewComeBackInTheFoldersOrder) {
    open();
    QStringList workbooks = shownNames();
    workbooks.removeAll(QStringLiteral("Шаблоны"));
    // Positions 1 and 3 of the four workbooks are neither adjacent nor both at the top, so a
    // result that took in the rows between them would show up.
    const QString first = workbooks.at(1);
    const QString second = workbooks.at(3);
    // Clicked lower one first, the second with Ctrl.
    details->setFocus();
    // Item views receive mouse events on their viewport, and visualRect() is given in its
    // coordinates. The plain click selects just this row; the click with Ctrl then adds the other.
    QTest::mouseClick(details->viewport(), Qt::LeftButton, Qt::NoModifier, details->visualRect(rowOf(second)).center());
    QTest::mouseClick(details->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      details->visualRect(rowOf(first)).center());
    EXPECT_EQ(nameEdit->text(), u'"' + first + QStringLiteral("\" \"") + second + u'"');
    clickOpen();
    EXPECT_EQ(chooser->chosenFiles(), (QStringList{pathIn(first), pathIn(second)}));
}

TEST_F(FileChooserTest, OpensWithTheRememberedFileReadyToTakeAgainOrToTypeOver) {
    // The file lies in another folder, which need not exist. This separates the folder the dialog
    // opens in, passed on its own, from the name offered in the box.
    const QString remembered = native(QDir::tempPath() + QStringLiteral("/где-то/форма.xls"));
    open(remembered);
    EXPECT_EQ(QDir(chooser->folder()), QDir(folder.path()));
    EXPECT_EQ(nameEdit->text(), remembered);
    // focusWidget() reports the child that has the focus or will get it when the window becomes
    // active, so the check does not need an active window.
    EXPECT_EQ(chooser->focusWidget(), nameEdit);
    EXPECT_EQ(nameEdit->selectedText(), remembered);
    QTest::keyClick(nameEdit, Qt::Key_Return);
    EXPECT_EQ(chooser->chosenFiles(), QStringList{remembered});

    // Typing replaces the offered name.
    open(remembered);
    // The offered path is fully selected, so the first key replaces it. Had it only been focused,
    // the typed name would have been added to the old path.
    QTest::keyClicks(nameEdit, QStringLiteral("a.xls"));
    QTest::keyClick(nameEdit, Qt::Key_Return);
    EXPECT_EQ(chooser->chosenFiles(), QStringList{pathIn(QStringLiteral("a.xls"))});
}

// Labels, buttons, hints, column titles and the words of the columns: Russian, whatever the
// desktop's language; only file names and the product's name (the filter's "MS Excel", the
// desktop's type "Электронная таблица Excel") are written in Latin letters.
TEST_F(FileChooserTest, EveryTextItShowsIsRussian) {
    // Rewrites the empty sample with two bytes before the dialog reads it, so that the size column
    // has a known value to show.
    makeFile(folder.filePath(QStringLiteral("a.xls")), 2);
    open();
    QStringList texts;
    for (const QLabel* label : chooser->findChildren<QLabel*>()) texts.append(label->text());
    for (const QAbstractButton* button : chooser->findChildren<QAbstractButton*>()) {
        // Buttons that are not on show are skipped, since their texts do not reach the user.
        if (!button->isVisible()) continue;
        texts.append(button->text());
        texts.append(button->toolTip());
    }
    for (int column = 0; column < details->model()->columnCount(details->rootIndex()); ++column)
        texts.append(details->model()->headerData(column, Qt::Horizontal).toString());
    // Starts at column 1 because column 0 holds file names, which may be in Latin letters. One
    // folder and one file are read, as the two can fill the columns differently.
    for (int column = 1; column < details->model()->columnCount(details->rootIndex()); ++column) {
        texts.append(rowOf(QStringLiteral("Шаблоны"), column).data().toString());
        texts.append(rowOf(QStringLiteral("a.xls"), column).data().toString());
    }
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const QString& text : texts) {
        QString checked = text;
        // The longer names must go first: removing "Excel" from "Microsoft Excel" straight away
        // would leave "Microsoft" behind and fail the check.
        checked.remove(QStringLiteral("MS Excel")).remove(QStringLiteral("Microsoft Excel")).remove(QStringLiteral("Excel"));
        EXPECT_FALSE(checked.contains(latin)) << text.toStdString();
    }
#ifdef _WIN32
    // Qt names a folder's type after Windows' own «File Folder» there.
    EXPECT_EQ(rowOf(QStringLiteral("Шаблоны"), 2).data().toString(), QStringLiteral("Папка с файлами"));
#else
    EXPECT_EQ(rowOf(QStringLiteral("Шаблоны"), 2).data().toString(), QStringLiteral("Папка"));
#endif
    EXPECT_EQ(rowOf(QStringLiteral("a.xls"), 1).data().toString(), QStringLiteral("2 байта"));
    const QDateTime modified = QFileInfo(folder.filePath(QStringLiteral("a.xls"))).lastModified();
    const QString date = rowOf(QStringLiteral("a.xls"), 3).data().toString();
    // Only the date and the blank after it are compared; the form of the time that follows is left
    // open.
    EXPECT_TRUE(date.startsWith(modified.toString(QStringLiteral("dd.MM.yyyy ")))) << date.toStdString();
    EXPECT_EQ(details->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Дата изменения"));
}

// Without quotes the whole text is one name, inner blanks included; with quotes each pair gives a
// name, even with no blank between pairs. Blank text and an empty pair give none, so the last case
// yields two names out of three quoted parts.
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

// Russian picks the word by the last digits: 2 to 4 take "байта", but 12 to 14 take "байт", hence
// 22 and 1023 against 12 and 112. Units step by 1024, with a decimal comma: 15000 / 1024 is 14.65,
// written 14,6, while 150000 / 1024 is 146.5 and loses its decimals as 146. Above the terabyte
// there is no further unit, so 3000 is grouped with a no-break space.
TEST(FileChooserSizes, AsARussianDesktopWritesThem) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 байт"},           {1, "1 байт"},           {2, "2 байта"},          {4, "4 байта"},
        {5, "5 байт"},           {11, "11 байт"},         {12, "12 байт"},         {14, "14 байт"},
        {21, "21 байт"},         {22, "22 байта"},        {112, "112 байт"},       {1023, "1023 байта"},
        {1024, "1,0 КБ"},        {15000, "14,6 КБ"},      {150000, "146 КБ"},      {3 * 1024 * 1024, "3,0 МБ"},
        {5LL << 30, "5,0 ГБ"},   {3LL << 40, "3,0 ТБ"},   {3000LL << 40, "3\u00a0000 ТБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileChooser::sizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// The home and the usual folders as a Linux desktop gives them, through HOME and XDG's
// user-dirs; Windows takes them from the user's profile, which a test cannot move.
#ifndef _WIN32
TEST(FileChooserPlaces, HomeTheUsualFoldersThatExistAndTheComputer) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    // Must stay in scope to the end of the test: places() and the dialog built further down both
    // have to see the same home.
    const terv::testsupport::ScopedVariable homeVariable("HOME", home.path().toStdString());
    const QList<QUrl> places = FileChooser::places();
    // Fatal, because the lines below index the first four entries.
    ASSERT_GE(places.size(), 4);
    EXPECT_EQ(places[0], QUrl::fromLocalFile(QDir::cleanPath(home.path())));
    EXPECT_EQ(places[1], QUrl::fromLocalFile(QDir::cleanPath(home.path() + QStringLiteral("/Desktop"))));
    EXPECT_EQ(places[2], QUrl::fromLocalFile(QDir::cleanPath(home.path() + QStringLiteral("/Downloads"))));
    // A file URL without a path is how Qt's file dialog denotes the computer as a whole.
    EXPECT_EQ(places[3], QUrl(QStringLiteral("file:")));
    // Documents is missing here: no place points nowhere.
    for (const QUrl& place : places.mid(4)) EXPECT_TRUE(QFileInfo(place.toLocalFile()).isDir()) << place.toString().toStdString();

    QTemporaryDir folder;
    const FileChooser chooser(nullptr, folder.path(), QString(), TOpenDialog::filters());
    EXPECT_EQ(chooser.sidebarUrls(), places);
}
#endif

// Also run at a scale factor of 2 (see CMakeLists.txt), where the offscreen screen of 800 × 600
// pixels has 400 × 300 to offer.
TEST(FileChooserFit, TheDialogAndItsButtonsStayOnTheScreen) {
    QTemporaryDir folder;
    FileChooser chooser(nullptr, folder.path(), QString(), TOpenDialog::filters());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    // The available area leaves out panels and taskbars, and frameGeometry() counts the window's
    // title bar and borders, so the whole window has to fit.
    const QRect available = chooser.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(chooser.frameGeometry())) << available.width() << "x" << available.height();
    const auto* buttons = chooser.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    for (const QAbstractButton* button : buttons->buttons()) {
        // A button's own position is relative to its parent widget, so its corner is mapped into
        // the dialog before the comparison.
        const QRect inDialog(button->mapTo(&chooser, QPoint(0, 0)), button->size());
        EXPECT_TRUE(chooser.rect().contains(inDialog)) << button->text().toStdString();
    }

    // Smaller screens: the dialog shrinks with them, never below what its layout needs.
    for (const QSize screen : {QSize(1024, 768), QSize(800, 600), QSize(400, 300), QSize(320, 240)}) {
        // The same dialog is fitted to ever smaller areas. Where the area is smaller than the
        // layout's minimum, as may happen at 320 × 240, the minimum wins and the dialog may exceed
        // the area.
        chooser.fitInto(QRect(QPoint(0, 0), screen));
        const QSize minimum = chooser.minimumSizeHint();
        EXPECT_LE(chooser.width(), std::max(screen.width(), minimum.width())) << screen.width();
        EXPECT_LE(chooser.height(), std::max(screen.height(), minimum.height())) << screen.height();
        EXPECT_GE(chooser.width(), minimum.width());
        EXPECT_GE(chooser.height(), minimum.height());
    }
}

TEST(OpenDialog, StartsInTheInitialFolderElseTheRememberedFilesFolder) {
    QTemporaryDir base;
    const QString initial = native(base.filePath(QStringLiteral("Шаблоны")));
    const QString other = native(base.filePath(QStringLiteral("Формы")));
    QDir(base.path()).mkdir(QStringLiteral("Шаблоны"));
    QDir(base.path()).mkdir(QStringLiteral("Формы"));
    const QString missing = native(base.filePath(QStringLiteral("нет")));
    // The order of preference is the initial folder, then the folder of the remembered file, then
    // the current directory, with a missing or empty one passed over. Only folders need to exist:
    // a.xls is never created, and its folder still counts.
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
    // Deliberately not in alphabetical order: the remembered name has to be the first as returned,
    // not the first after sorting.
    const QStringList chosen{native(base.filePath(QStringLiteral("б.xls"))), native(base.filePath(QStringLiteral("а.xlsx")))};
    DialogScript script;
    // Answers are used up in the order they are queued, one per execute(): the files for the first
    // run, the cancel for the second.
    script.setNextFileNames(chosen);
    script.setNextCancel();

    ASSERT_TRUE(dialog.execute(nullptr));
    EXPECT_EQ(dialog.files(), chosen);
    EXPECT_EQ(dialog.fileName(), chosen.first());

    EXPECT_FALSE(dialog.execute(nullptr));
    EXPECT_EQ(dialog.files(), chosen);
    EXPECT_EQ(dialog.fileName(), chosen.first());

    // The cancelled run is recorded as well, which makes it possible to see what it was opened
    // with.
    ASSERT_EQ(script.fileDialogs().size(), 2u);
    const auto& first = script.fileDialogs()[0];
    EXPECT_EQ(first.folder, native(base.path()));
    EXPECT_TRUE(first.fileName.isEmpty());
    ASSERT_EQ(first.filters.size(), 2);
    EXPECT_EQ(first.filters[0].text, QStringLiteral("Файл MS Excel (*.xls,*.xlsx, *.xlt)"));
    EXPECT_EQ(first.filters[0].patterns, (QStringList{QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.xlt")}));
    EXPECT_EQ(first.filters[1].text, QStringLiteral("Таблица OpenDocument (*.ods)"));
    EXPECT_EQ(first.filters[1].patterns, QStringList{QStringLiteral("*.ods")});
    EXPECT_TRUE(first.multiSelect);
    // The file remembered from the first run is offered in the second, whereas the first run
    // started with an empty name.
    EXPECT_EQ(script.fileDialogs()[1].fileName, chosen.first());
}

}  // namespace
