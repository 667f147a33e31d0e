// The Save Session As dialog opens wide enough to show every column of its file list, with no
// file name filled in.

#include "conversation/widgetsavefiledialog.h"
#include "support/whenmodal.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

class SaveSessionTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithEveryColumnShown_data();
    void opensWithEveryColumnShown();
};

void SaveSessionTest::opensWithEveryColumnShown_data() {
    QTest::addColumn<int>("ownerWidth");
    QTest::newRow("no owner") << 0;
    QTest::newRow("a small owner") << 300;
}

void SaveSessionTest::opensWithEveryColumnShown() {
    QFETCH(int, ownerWidth);
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("a conversation with a long name.log")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget owner;
    if (ownerWidth) {
        owner.resize(ownerWidth, 200);
        owner.show();
    }
    WidgetSaveFileDialog dialogs;
    SaveFileDialog::Request request;
    request.defaultExtension = QStringLiteral(".log");
    request.filter = QStringLiteral("Log Files (*.log)|*.log|All Files (*.*)|*.*||");
    request.initialDirectory = folder.path();

    QStringList cut;
    QString fileName = QStringLiteral("(not seen)");
    bool done = false;
    WhenModal<QFileDialog>(
        [&](QFileDialog* dialog) {
            auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(tree);
            QHeaderView* header = tree->header();
            QCOMPARE(header->count(), 4);
            // Size, Type and Date Modified as wide as what they show, and inside the view.
            auto columnsCut = [&] {
                QStringList columns;
                for (int section = 1; section < header->count(); ++section) {
                    const int right =
                        header->sectionViewportPosition(section) + header->sectionSize(section);
                    if (header->isSectionHidden(section) ||
                        header->sectionSize(section) <
                            static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(
                                section) ||
                        right > tree->viewport()->width())
                        columns.append(
                            header->model()->headerData(section, Qt::Horizontal).toString());
                }
                return columns;
            };
            QTRY_VERIFY(tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0);
            QTRY_VERIFY_WITH_TIMEOUT(columnsCut().isEmpty(), 5000);
            cut = columnsCut();
            fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        },
        &done);
    QVERIFY(!dialogs.AskSaveFileName(ownerWidth ? &owner : nullptr, request));
    QVERIFY(done);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
    QCOMPARE(fileName, QString());
}

QTEST_MAIN(SaveSessionTest)
#include "tst_savesession.moc"
