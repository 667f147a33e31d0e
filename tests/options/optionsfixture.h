/*
 * Helpers for tests that work the options pages through their widgets. Control() finds a widget by
 * its numeric identifier and Click() presses it with the mouse, while SettingsText() turns a
 * settings record into text so that two states can be compared as a whole.
 */
#pragma once

#include "recordingdialogs.h"
#include "settings/settings.h"
#include "support/editinplace.h"
#include "support/whenmodal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// The control with the given identifier inside a page or dialog.
template <typename T = QWidget> T* Control(QWidget* parent, int id) {
    // Object names are the identifiers written as decimal numbers. The result is null if there is
    // no such child or it is not a T. Some identifiers occur on more than one page, such as
    // IDC_SETUP_FONT, so pass the page and not the sheet for those.
    return parent->findChild<T*>(QString::number(id));
}

// A click as a user makes it: on the button's left end, where a check box or radio has its
// mark whatever the width the layout gives it.
inline void Click(QWidget* button) {
    // On a null button this records the failure and leaves Click() alone; the calling test goes
    // on.
    QVERIFY(button);
    // Six pixels from the left and halfway down: a button 24 high is clicked at (6, 12).
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Every field of a Settings record, one "name=value" a line, for whole-record comparisons.
inline QString SettingsText(const Settings& s) {
    // The face name is filled in last, so a percent sign and digit inside it cannot be taken for a
    // place marker.
    auto font = [](const LOGFONT& f) {
        return QStringLiteral("%1/%2/%3%4%5/%6")
            .arg(f.lfHeight)
            .arg(f.lfWeight)
            .arg(f.lfItalic)
            .arg(f.lfUnderline)
            .arg(f.lfStrikeOut)
            .arg(QString::fromLatin1(f.lfFaceName));
    };
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // The fields are listed by hand. One added to Settings must be added here too, or comparisons
    // will not notice it changing.
    QStringList lines{
        QStringLiteral("webdial_addr=") + s.webdial_addr,
        QStringLiteral("webdial_name=") + s.webdial_name,
        QStringLiteral("webdial_path=") + s.webdial_path,
        QStringLiteral("webdial_file=") + s.webdial_file,
        QStringLiteral("webdial_pass_ask=") + flag(s.webdial_pass_ask),
        QStringLiteral("webdial_pass=") + s.webdial_pass,
        QStringLiteral("webdial_startup=") + flag(s.webdial_startup),
        QStringLiteral("sound_play=") + flag(s.sound_play),
        QStringLiteral("sound_mode=") + QString::number(s.sound_mode),
        QStringLiteral("sound_name=") + s.sound_name,
        QStringLiteral("sound_loop=") + flag(s.sound_loop),
        QStringLiteral("ServerFont=") + font(s.ServerFont),
        QStringLiteral("ServerBackGroundColor=") + QString::number(s.ServerBackGroundColor, 16),
        QStringLiteral("ServerForeGroundColor=") + QString::number(s.ServerForeGroundColor, 16),
        QStringLiteral("sound_use_remote=") + flag(s.sound_use_remote),
        QStringLiteral("UserFont=") + font(s.UserFont),
        QStringLiteral("UserBackGroundColor=") + QString::number(s.UserBackGroundColor, 16),
        QStringLiteral("UserForeGroundColor=") + QString::number(s.UserForeGroundColor, 16),
        QStringLiteral("defaultuser=") + s.defaultuser,
        QStringLiteral("allow_any_username=") + flag(s.allow_any_username),
        QStringLiteral("allow_both_username=") + flag(s.allow_both_username),
        QStringLiteral("text_codepage=") + QString::number(uint32_t(s.text_codepage)),
        QStringLiteral("SessionList=") + s.SessionList,
    };
    // Groups follow in stored order, one line each, so a changed order also counts as a
    // difference.
    for (const SpeedDialGroup& group : s.speedDialGroups)
        lines.append(QStringLiteral("group=") + group.name + u'{' + group.members + u'}');
    return lines.join(u'\n');
}
