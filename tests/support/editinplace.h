#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

// Opens the in-place editor of the view's current item with F2 or by clicking the selected
// item once more, types text and ends the edit with Enter (commit) or Escape.
inline bool EditInPlace(QAbstractItemView* view, const QString& text, bool commit,
                        bool byClick = false) {
    if (!view->currentIndex().isValid())
        return false;
    if (byClick) {
        const QRect rect = view->visualRect(view->currentIndex());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    } else {
        QTest::keyClick(view, Qt::Key_F2);
    }
    QLineEdit* editor = nullptr;
    // A click on the selected item starts the edit after the double-click time.
    // Editors that were closed linger hidden until their deferred deletion.
    for (int i = 0; i < 500 && !editor; ++i) {
        for (QLineEdit* open : view->viewport()->findChildren<QLineEdit*>()) {
            if (open->isVisible())
                editor = open;
        }
        if (!editor)
            QTest::qWait(10);
    }
    if (!editor)
        return false;
    editor->setText(text);
    QTest::keyClick(editor, commit ? Qt::Key_Enter : Qt::Key_Escape);
    QCoreApplication::processEvents();
    return true;
}
