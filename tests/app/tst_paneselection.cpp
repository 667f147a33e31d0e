// A pane's selection shows in the active highlight while the pane has the focus and in the
// inactive one once the focus has left it, as platform text controls show theirs.

#include "conversation/panetextview.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QColor kActive(0, 0, 200);
const QColor kInactive(200, 200, 0);

// How many pixels of the picture have the colour.
int Count(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour;
    }
    return count;
}

} // namespace

class PaneSelectionTest : public QObject {
    Q_OBJECT
private slots:
    void selectionColourFollowsTheFocus_data();
    void selectionColourFollowsTheFocus();
};

void PaneSelectionTest::selectionColourFollowsTheFocus_data() {
    QTest::addColumn<bool>("focused");
    QTest::newRow("focus in the pane") << true;
    QTest::newRow("focus elsewhere in the window") << false;
}

void PaneSelectionTest::selectionColourFollowsTheFocus() {
    QFETCH(bool, focused);
    QWidget window;
    auto* pane = new PaneTextView(&window);
    auto* other = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pane);
    layout->addWidget(other);
    QPalette colours = pane->palette();
    colours.setColor(QPalette::Active, QPalette::Highlight, kActive);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, kInactive);
    pane->setPalette(colours);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->AppendUtf8("a line the peer sent\nand another");
    pane->SelectAll();
    (focused ? static_cast<QWidget*>(pane) : other)->setFocus();
    QTRY_COMPARE(pane->hasFocus(), focused);
    const QImage picture = pane->viewport()->grab().toImage();
    const int active = Count(picture, kActive);
    const int inactive = Count(picture, kInactive);
    QVERIFY2((focused ? active : inactive) > 100 && (focused ? inactive : active) == 0,
             qPrintable(QStringLiteral("active %1, inactive %2").arg(active).arg(inactive)));
}

QTEST_MAIN(PaneSelectionTest)
#include "tst_paneselection.moc"
