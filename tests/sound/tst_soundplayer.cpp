// The ring sound's player against a real sound server started here: what it plays is recorded
// from the server's null sink and measured, and a server that hangs or cannot be reached never
// holds up the caller.

#include "soundserver.h"
#include "unreachableserver.h"
#include "widgets/ringfile.h"
#include "widgets/soundeffectplayer.h"
#include "widgets/soundworker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sndfile.h>

#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> g_tooLarge{0};
QtMessageHandler g_previousHandler = nullptr;

void CountWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("is larger than")))
        ++g_tooLarge;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// A square wave between 0.3 and 0.7, so every frame of it sounds.
bool WriteTone(const QString& path, int format, int rate, int channels, double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const qint64 frames = qint64(seconds * rate);
    std::vector<float> samples(size_t(frames * channels));
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = (i / (rate / 200)) % 2 ? 0.7f : 0.3f;
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// What a writer that cannot seek back leaves: placeholders for the RIFF and data lengths.
bool SetPlaceholderLengths(const QString& path, quint32 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (data < 12)
        return false;
    const quint32 little = qToLittleEndian(length);
    std::memcpy(bytes.data() + 4, &little, 4);
    std::memcpy(bytes.data() + data + 4, &little, 4);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

double Seconds(qint64 frames) {
    return double(frames) / SoundServer::kRate;
}

} // namespace

class SoundPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsOnceToItsLastSample_data();
    void playsOnceToItsLastSample();
    void loopsUntilStopped();
    void newFileTakesThePlaceOfTheOld();
    void onlyRegularFilesWithinTheBound_data();
    void onlyRegularFilesWithinTheBound();
    void beepIsTheThemeBell_data();
    void beepIsTheThemeBell();
    void serverThatNeverAnswersHoldsNothingUp_data();
    void serverThatNeverAnswersHoldsNothingUp();

private:
    QString Tone(const QString& name, double seconds, int format = SF_FORMAT_PCM_16,
                 int rate = SoundServer::kRate, int channels = 1);

    std::unique_ptr<QTemporaryDir> files;
    std::unique_ptr<SoundServer> server;
    int fallbackBeeps = 0;
};

void SoundPlayerTest::initTestCase() {
    g_previousHandler = qInstallMessageHandler(CountWarnings);
}

void SoundPlayerTest::init() {
    files = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid());
    server = std::make_unique<SoundServer>();
    QVERIFY2(server->Start(), "pulseaudio did not start");
    qputenv("PULSE_SERVER", server->Address().toLocal8Bit());
    QVERIFY(server->StartRecording());
    fallbackBeeps = 0;
    g_tooLarge = 0;
}

void SoundPlayerTest::cleanup() {
    server.reset();
    files.reset();
}

QString SoundPlayerTest::Tone(const QString& name, double seconds, int format, int rate,
                              int channels) {
    const QString path = files->filePath(name);
    return WriteTone(path, format, rate, channels, seconds) ? path : QString();
}

void SoundPlayerTest::playsOnceToItsLastSample_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("placeholder"); // -1: the real lengths stay
    QTest::newRow("16-bit, half a second") << int(SF_FORMAT_PCM_16) << 48000 << 1 << 0.5 << -1ll;
    QTest::newRow("16-bit, a fifth of a second")
        << int(SF_FORMAT_PCM_16) << 48000 << 1 << 0.2 << -1ll;
    QTest::newRow("32-bit float, stereo") << int(SF_FORMAT_FLOAT) << 48000 << 2 << 0.5 << -1ll;
    QTest::newRow("MS-ADPCM, 22050 Hz") << int(SF_FORMAT_MS_ADPCM) << 22050 << 1 << 0.5 << -1ll;
    QTest::newRow("8-bit, 44100 Hz") << int(SF_FORMAT_PCM_U8) << 44100 << 1 << 0.3 << -1ll;
    QTest::newRow("placeholder lengths 0xFFFFFFFF")
        << int(SF_FORMAT_PCM_16) << 48000 << 1 << 0.5 << qint64(0xFFFFFFFF);
    QTest::newRow("placeholder lengths 0x7FFFFFFF")
        << int(SF_FORMAT_PCM_16) << 48000 << 1 << 0.5 << qint64(0x7FFFFFFF);
    QTest::newRow("placeholder lengths 0") << int(SF_FORMAT_PCM_16) << 48000 << 1 << 0.5 << 0ll;
}

void SoundPlayerTest::playsOnceToItsLastSample() {
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, seconds);
    QFETCH(qint64, placeholder);
    const QString path = Tone("tone.wav", seconds, format, rate, channels);
    QVERIFY(!path.isEmpty());
    if (placeholder >= 0)
        QVERIFY(SetPlaceholderLengths(path, quint32(placeholder)));
    SoundEffectPlayer player([this] { ++fallbackBeeps; });
    player.PlayFile(path, false);
    const double played = Seconds(server->WaitForQuiet());
    qInfo("played %.3f s of %.3f s", played, seconds);
    // The null sink's monitor misses the start of a sound (up to the sink's latency, what
    // the sink rewinds to mix it in at once); the end must all be there.
    QVERIFY2(played >= seconds - 0.04 && played <= seconds + 0.01,
             qPrintable(QString::number(played)));
}

void SoundPlayerTest::loopsUntilStopped() {
    const QString path = Tone("ring.wav", 0.2);
    QVERIFY(!path.isEmpty());
    SoundEffectPlayer player([this] { ++fallbackBeeps; });
    player.PlayFile(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(Seconds(server->SoundingFrames()) >= 1.0, 20000);
    player.StopAll();
    const qint64 stopped = server->WaitForQuiet(1000);
    // Once stopped, nothing more comes.
    QTest::qWait(1000);
    QCOMPARE(server->SoundingFrames(), stopped);
    // The beep's stop does not end the channel: a new file plays.
    player.PlayFile(path, false);
    QTRY_VERIFY_WITH_TIMEOUT(server->SoundingFrames() > stopped, 20000);
}

void SoundPlayerTest::newFileTakesThePlaceOfTheOld() {
    const QString looping = Tone("long.wav", 0.3);
    const QString once = Tone("short.wav", 0.2);
    QVERIFY(!looping.isEmpty() && !once.isEmpty());
    SoundEffectPlayer player([this] { ++fallbackBeeps; });
    player.PlayFile(looping, true);
    QTRY_VERIFY_WITH_TIMEOUT(server->SoundingFrames() > 0, 20000);
    player.PlayFile(once, false);
    const qint64 before = server->SoundingFrames();
    const qint64 total = server->WaitForQuiet();
    // The loop ended where the new file began, and the new one played once to its end.
    QVERIFY2(Seconds(total - before) >= 0.16 && Seconds(total - before) <= 0.2 + 0.35,
             qPrintable(QString::number(Seconds(total - before))));
    QTest::qWait(800);
    QCOMPARE(server->SoundingFrames(), total);
}

void SoundPlayerTest::onlyRegularFilesWithinTheBound_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("warnings");
    QTest::newRow("FIFO") << "fifo" << 0;
    QTest::newRow("folder") << "folder" << 0;
    QTest::newRow("device") << "device" << 0;
    QTest::newRow("missing") << "missing" << 0;
    QTest::newRow("one byte over the bound") << "large" << 1;
    QTest::newRow("not a sound") << "text" << 0;
}

void SoundPlayerTest::onlyRegularFilesWithinTheBound() {
    QFETCH(QString, kind);
    QFETCH(int, warnings);
    QString path = files->filePath(kind);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "device") {
        path = "/dev/zero";
    } else if (kind == "large") {
        // A good sound, padded past the bound.
        path = Tone("large.wav", 0.5);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(RingFile::kMaxBytes + 1));
    } else if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF, but not a wave file\n");
    }
    const QString good = Tone("good.wav", 0.2);
    SoundEffectPlayer player([this] { ++fallbackBeeps; });
    player.PlayFile(path, true);
    // Calls not yet carried out are replaced by newer ones: give the sound thread time to
    // take this one up.
    QTRY_COMPARE_WITH_TIMEOUT(g_tooLarge.load(), warnings, 10000);
    QTest::qWait(500);
    // The sound thread is free for the next file, and only that one sounds.
    player.PlayFile(good, false);
    const double played = Seconds(server->WaitForQuiet());
    QVERIFY2(played >= 0.16 && played <= 0.21, qPrintable(QString::number(played)));
    QCOMPARE(g_tooLarge.load(), warnings);
    // The refused file is never played later either.
    QTest::qWait(500);
    QCOMPARE(Seconds(server->SoundingFrames()), played);
}

void SoundPlayerTest::beepIsTheThemeBell_data() {
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("sound server") << true;
    QTest::newRow("no sound server") << false;
}

void SoundPlayerTest::beepIsTheThemeBell() {
    QFETCH(bool, serverUp);
    if (!serverUp)
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + files->filePath("nothing-here")));
    // The theme's bell, as the freedesktop theme ships it.
    SF_INFO info{};
    SNDFILE* bell = sf_open("/usr/share/sounds/freedesktop/stereo/bell.oga", SFM_READ, &info);
    QVERIFY2(bell, "the freedesktop sound theme is not installed");
    sf_close(bell);
    const double bellSeconds = double(info.frames) / info.samplerate;
    SoundEffectPlayer player([this] { ++fallbackBeeps; });
    player.Beep();
    if (serverUp) {
        const double played = Seconds(server->WaitForQuiet());
        qInfo("bell: %.3f s of %.3f s sounded", played, bellSeconds);
        QVERIFY(played > 0.02 && played <= bellSeconds + 0.05);
        QCOMPARE(fallbackBeeps, 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(fallbackBeeps, 1, 20000);
        QTest::qWait(300);
        QCOMPARE(server->SoundingFrames(), 0);
    }
}

void SoundPlayerTest::serverThatNeverAnswersHoldsNothingUp_data() {
    QTest::addColumn<bool>("stopped"); // else a TCP server that cannot be reached
    QTest::newRow("stopped server") << true;
    QTest::newRow("unreachable TCP server") << false;
}

void SoundPlayerTest::serverThatNeverAnswersHoldsNothingUp() {
    QFETCH(bool, stopped);
    UnreachableServer unreachable;
    if (stopped)
        server->Hang();
    else
        qputenv("PULSE_SERVER", unreachable.Address().toLocal8Bit());
    const QString path = Tone("ring.wav", 0.5);
    QElapsedTimer calls;
    calls.start();
    {
        auto player = std::make_unique<SoundEffectPlayer>([this] { ++fallbackBeeps; });
        // Every call of a ringing dialog's life, a few times over, while the server is stuck.
        for (int i = 0; i < 5; ++i) {
            player->PlayFile(path, true);
            player->Beep();
            QTest::qWait(200);
            player->StopAll();
        }
        player->PlayFile(path, true);
        const qint64 callsMs = calls.elapsed() - 5 * 200;
        qInfo("calls took %lld ms", callsMs);
        QVERIFY2(callsMs < 1000, qPrintable(QString::number(callsMs)));
        QElapsedTimer exit;
        exit.start();
        player.reset();
        qInfo("the player went in %lld ms", exit.elapsed());
        // The worker is waited for about a second at most, however stuck it is.
        QVERIFY2(exit.elapsed() < SoundWorker::kExitWaitMs + 1500,
                 qPrintable(QString::number(exit.elapsed())));
    }
    server->Resume();
}

QTEST_MAIN(SoundPlayerTest)
#include "tst_soundplayer.moc"
