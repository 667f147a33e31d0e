#include "widgets/icons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    // Stays -1 unless the program ended by itself, so a check for 0 also catches programs that
    // didn't start, crashed or timed out.
    int exitCode = -1;
    QByteArray output;
};

Run RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error text joins the normal output, so a failed check can print both from one array.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    // Waits up to 240000 ms, four minutes, since packing can be slow. On a timeout the partial
    // output is dropped and the QProcess destructor kills the program.
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

// The desktop entry's [Desktop Entry] values, read as plain lines.
QHash<QString, QString> EntryValues(const QString& path) {
    // Stays empty if the file can't be opened, so the caller's comparisons fail on missing values.
    // If a key occurs twice, the later value wins.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // A later group header switches this off again, so an Exec line in another group can't replace
    // the main one. The value is what follows the first '=', so "Exec=a --b=c" gives "a --b=c".
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inGroup = line == QStringLiteral("[Desktop Entry]");
        else if (inGroup && line.contains(u'='))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return values;
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedTreeHoldsBinaryEntryAndIcons();
    void installedIconsAreTheTrayPicture_data();
    void installedIconsAreTheTrayPicture();
    void debianPackageHoldsTheTreeAndSetsTheCapability();

private:
    // Lives as long as the test object and removes the installed tree with it.
    QTemporaryDir prefix;
};

// Qt Test calls this before the other slots and runs none of them if it fails, so they can take
// the installed tree for granted.
void InstallTest::initTestCase() {
    QVERIFY(prefix.isValid());
    const Run run = RunTool(QStringLiteral(KESTROVA_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(KESTROVA_BUILD_DIR),
                             QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(run.exitCode == 0, run.output.constData());
}

void InstallTest::installedTreeHoldsBinaryEntryAndIcons() {
    const QFileInfo binary(prefix.filePath(QStringLiteral("bin/kestrova")));
    QVERIFY(binary.isFile());
    QVERIFY(binary.isExecutable());

    const QString entry = prefix.filePath(QStringLiteral("share/applications/kestrova.desktop"));
    QVERIFY(QFile::exists(entry));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test rather than skipping it, unlike a missing dpkg-deb
    // further down.
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (desktop-file-utils)");
    const Run validation = RunTool(validator, {entry});
    // Warnings may leave the exit code at 0, so the output has to be empty as well.
    QVERIFY2(validation.exitCode == 0 && validation.output.trimmed().isEmpty(),
             validation.output.constData());
    const QHash<QString, QString> values = EntryValues(entry);
    QCOMPARE(values.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(values.value(QStringLiteral("Exec")), QStringLiteral("kestrova"));
    QCOMPARE(values.value(QStringLiteral("Icon")), QStringLiteral("kestrova"));
    QCOMPARE(values.value(QStringLiteral("Name")), QStringLiteral("Kestrova!"));
    // The list usually ends in ';', which would give an empty last part without SkipEmptyParts.
    const QStringList categories =
        values.value(QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
    for (const char* category : {"Network", "Chat", "InstantMessaging"})
        QVERIFY2(categories.contains(QLatin1String(category)), category);
}

void InstallTest::installedIconsAreTheTrayPicture_data() {
    QTest::addColumn<int>("size");
    for (int size : kApplicationIconSizes)
        QTest::addRow("%dx%d", size, size) << size;
}

void InstallTest::installedIconsAreTheTrayPicture() {
    QFETCH(int, size);
    const QString path =
        prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/kestrova.png").arg(size));
    QImage installed(path);
    QVERIFY2(!installed.isNull(), qPrintable(path));
    QCOMPARE(installed.size(), QSize(size, size));
    // The very pixels the tray icon and the windows show at that size.
    const QImage painted = ApplicationIconImage(size).convertToFormat(QImage::Format_ARGB32);
    // Both sides are brought to one format first, because QImage treats images of different
    // formats as different and the PNG reader picks its own.
    QCOMPARE(installed.convertToFormat(QImage::Format_ARGB32), painted);
    // Through the icon the windows use, too.
    QCOMPARE(ApplicationIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32),
             painted);
}

void InstallTest::debianPackageHoldsTheTreeAndSetsTheCapability() {
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (dpkgDeb.isEmpty())
        QSKIP("dpkg-deb is not installed");
    QTemporaryDir out;
    const Run pack =
        RunTool(QStringLiteral(KESTROVA_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(KESTROVA_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 out.path()});
    QVERIFY2(pack.exitCode == 0, pack.output.constData());
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(out.path()).filePath(debs.front());

    const Run contents = RunTool(dpkgDeb, {QStringLiteral("-c"), deb});
    QCOMPARE(contents.exitCode, 0);
    QStringList expected = {QStringLiteral("./usr/bin/kestrova"),
                            QStringLiteral("./usr/share/applications/kestrova.desktop")};
    for (int size : kApplicationIconSizes)
        expected.append(
            QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/kestrova.png").arg(size));
    for (const QString& file : expected)
        QVERIFY2(contents.output.contains(' ' + file.toUtf8() + '\n'), qPrintable(file));

    const Run depends = RunTool(dpkgDeb, {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    QCOMPARE(depends.exitCode, 0);
    // The libraries it links, the Wayland plugin, setcap for the install step, and what the
    // theme's bell needs: libcanberra's PulseAudio driver and the sound theme.
    for (const char* package :
         {"libqt6widgets6", "libsndfile1", "libpulse0", "libcanberra0", "libsodium23",
          "qt6-wayland", "libcap2-bin", "libcanberra-pulse", "sound-theme-freedesktop"})
        QVERIFY2(depends.output.contains(package), depends.output.constData());

    QTemporaryDir control;
    QCOMPARE(RunTool(dpkgDeb, {QStringLiteral("-e"), deb, control.path()}).exitCode, 0);
    QFile postinst(control.filePath(QStringLiteral("postinst")));
    QVERIFY(postinst.open(QIODevice::ReadOnly));
    QVERIFY(postinst.permissions() & QFileDevice::ExeOwner);
    const QByteArray script = postinst.readAll();
    QVERIFY2(script.contains("setcap cap_net_bind_service=+ep \"/usr/bin/kestrova\""),
             script.constData());
}

// Pixmaps need a GUI application object, which this macro creates.
QTEST_MAIN(InstallTest)
#include "tst_install.moc"
