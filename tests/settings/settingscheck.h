/*
 * Compares two Settings objects inside a QTest test and reports the first member that differs.
 * CompareSettings takes the members in a fixed order: plain ones go through KCOMPARE_FIELD, fonts
 * are turned into text by Describe first, and speed dial groups are compared one by one. A
 * mismatch ends CompareSettings only, so the calling test runs on unless it asks
 * QTest::currentTestFailed().
 */
#pragma once

#include "settings/settings.h"

#include <QTest>

#include <cstring>

// Field-by-field comparison, so that a failure names the field.
inline bool SameFont(const LOGFONT& a, const LOGFONT& b) {
    // Raw bytes are compared, so bytes of lfFaceName behind its terminating NUL count as a
    // difference too.
    return std::memcmp(&a, &b, sizeof(LOGFONT)) == 0;
}

// Gives QCOMPARE a text it can print. The whole lfFaceName array goes in as hex, so a name "Ab"
// starts with 4162 and stray bytes behind the NUL stay visible.
inline QByteArray Describe(const LOGFONT& f) {
    return QByteArray::number(f.lfHeight) + ',' + QByteArray::number(f.lfWidth) + ',' +
           QByteArray::number(f.lfEscapement) + ',' + QByteArray::number(f.lfOrientation) + ',' +
           QByteArray::number(f.lfWeight) + ',' + QByteArray::number(f.lfItalic) + ',' +
           QByteArray::number(f.lfUnderline) + ',' + QByteArray::number(f.lfStrikeOut) + ',' +
           QByteArray::number(f.lfCharSet) + ',' + QByteArray::number(f.lfOutPrecision) + ',' +
           QByteArray::number(f.lfClipPrecision) + ',' + QByteArray::number(f.lfQuality) + ',' +
           QByteArray::number(f.lfPitchAndFamily) + ",\"" +
           QByteArray(f.lfFaceName, sizeof f.lfFaceName).toHex() + '"';
}

// The bare member name serves as both expressions in the message. The return restricts the macro
// to functions returning void.
#define KCOMPARE_FIELD(a, b, field)                                                                \
    do {                                                                                           \
        if (!QTest::qCompare((a).field, (b).field, #field, #field, __FILE__, __LINE__))            \
            return;                                                                                \
    } while (false)

inline void CompareSettings(const Settings& actual, const Settings& expected) {
    KCOMPARE_FIELD(actual, expected, setting_address);
    KCOMPARE_FIELD(actual, expected, webdial_addr);
    KCOMPARE_FIELD(actual, expected, webdial_name);
    KCOMPARE_FIELD(actual, expected, webdial_path);
    KCOMPARE_FIELD(actual, expected, webdial_file);
    KCOMPARE_FIELD(actual, expected, webdial_pass_ask);
    KCOMPARE_FIELD(actual, expected, webdial_pass);
    KCOMPARE_FIELD(actual, expected, webdial_startup);
    KCOMPARE_FIELD(actual, expected, sound_play);
    KCOMPARE_FIELD(actual, expected, sound_mode);
    KCOMPARE_FIELD(actual, expected, sound_name);
    KCOMPARE_FIELD(actual, expected, sound_loop);
    QCOMPARE(Describe(actual.ServerFont), Describe(expected.ServerFont));
    KCOMPARE_FIELD(actual, expected, ServerBackGroundColor);
    KCOMPARE_FIELD(actual, expected, ServerForeGroundColor);
    KCOMPARE_FIELD(actual, expected, sound_use_remote);
    QCOMPARE(Describe(actual.UserFont), Describe(expected.UserFont));
    KCOMPARE_FIELD(actual, expected, UserBackGroundColor);
    KCOMPARE_FIELD(actual, expected, UserForeGroundColor);
    KCOMPARE_FIELD(actual, expected, defaultuser);
    KCOMPARE_FIELD(actual, expected, allow_any_username);
    KCOMPARE_FIELD(actual, expected, allow_both_username);
    KCOMPARE_FIELD(actual, expected, text_codepage);
    KCOMPARE_FIELD(actual, expected, SessionList);
    // Must come before the loop, which indexes both lists by the size of actual.
    QCOMPARE(actual.speedDialGroups.size(), expected.speedDialGroups.size());
    for (qsizetype i = 0; i < actual.speedDialGroups.size(); ++i) {
        QCOMPARE(actual.speedDialGroups[i].name, expected.speedDialGroups[i].name);
        QCOMPARE(actual.speedDialGroups[i].members, expected.speedDialGroups[i].members);
    }
}
