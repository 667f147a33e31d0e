// The party pane: its controls and their places, what the party connection writes into it, its
// colours, its two buttons and their pictures.
#include "conversationfixture.h"

#include "conversation/inputedit.h"
#include "conversation/panebutton.h"
#include "widgets/colorref.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>

namespace {

// Gives the tests a style font. A negative lfHeight asks for a character height in pixels, so -15
// here is the 15 that applyFont reads back as the pixel size.
LOGFONT SomeFont() {
    LOGFONT font;
    font.lfHeight = -15;
    font.lfWeight = 400;
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    return font;
}

// Shows the client view that the panes are children of and waits until it is exposed. A QVERIFY
// that fails in here marks the test as failed but returns from this helper alone, so the calling
// test runs on.
void ShowHost(RecordingHost& host) {
    host.clientView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.clientView));
}

// What the editor's viewport shows at a point well inside its background.
QColor BackgroundShown(CInputEdit* edit) {
    // Grabbing renders the viewport afresh, so a call to this counts as a paint. The sample lies
    // in the third column from the right and the third row from the bottom, away from text that
    // starts at the top left.
    const QImage image = edit->viewport()->grab().toImage();
    return image.pixelColor(image.width() - 3, image.height() - 3);
}

} // namespace

// Qt Test runs the private slots in order and feeds each test the rows of the slot with the same
// name plus _data. A test that needs panes builds its own fixture, so no settings, parties or host
// records carry over from one test or row to the next.
class PartyViewTest : public QObject {
    Q_OBJECT
private slots:
    void localPaneHeader_data();
    void localPaneHeader();
    void localPaneHasNoButtons();
    void remotePaneControls();
    void noPaneWithoutClientView();
    void childrenFollowTheSize_data();
    void childrenFollowTheSize();
    void paneOperations_data();
    void paneOperations();
    void remoteEditingSendsNothing();
    void disconnectParty();
    void disconnectWithoutConnectionDoesNothing();
    void closeThisView();
    void closeTheLastView();
    void handleOutlivesItsWindow();
    void colours_data();
    void colours();
    void brushIsMadeOnlyForANewBackground();
    void sunkenFrameAndFace();
    void buttonPictures();
    void buttonStates();
    void applyFont();
};

void PartyViewTest::localPaneHeader_data() {
    QTest::addColumn<QString>("defaultUser");
    QTest::addColumn<bool>("withParty");
    QTest::addColumn<QByteArray>("callName");
    QTest::addColumn<QString>("header");
    QTest::newRow("login name") << QString() << false << QByteArray() << "You are alice@10.0.0.5";
    QTest::newRow("defaultuser") << "bob" << false << QByteArray() << "You are bob@10.0.0.5";
    QTest::newRow("party without a call name")
        << "bob" << true << QByteArray() << "You are bob@10.0.0.5";
    // Both names are set here, so carol in the header proves that the call's name wins over bob.
    QTest::newRow("the name given for the call")
        << "bob" << true << QByteArray("carol") << "You are carol@10.0.0.5";
}

void PartyViewTest::localPaneHeader() {
    QFETCH(QString, defaultUser);
    QFETCH(bool, withParty);
    QFETCH(QByteArray, callName);
    QFETCH(QString, header);
    ConversationFixture fixture;
    fixture.settings.defaultuser = defaultUser;
    if (withParty) {
        CParty& party = fixture.AddParty(false);
        if (!callName.isEmpty())
            party.SetLocalName(callName);
    }
    CPartyView* local = fixture.MakeLocalPane();
    QVERIFY(local);
    QCOMPARE(local->Header()->text(), header);
    QCOMPARE(local->HeaderBytes(), header.toLatin1());
}

void PartyViewTest::localPaneHasNoButtons() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    QVERIFY(local->IsLocal());
    QCOMPARE(local->objectName(), QStringLiteral("19866"));
    QCOMPARE(local->parentWidget(), &fixture.host.clientView);
    // The buttons are looked up by object name as well as through the accessors, so one that was
    // built but not returned by its accessor would still be noticed.
    QVERIFY(!local->findChild<QWidget*>(QStringLiteral("147")));
    QVERIFY(!local->findChild<QWidget*>(QStringLiteral("153")));
    QVERIFY(!local->CloseButton());
    QVERIFY(!local->DisconnectButton());
    // The numbered name and the accessor must lead to the same widget: 108 is the header and 109
    // the text.
    QCOMPARE(local->findChild<QLineEdit*>(QStringLiteral("108")), local->Header());
    QCOMPARE(local->findChild<CInputEdit*>(QStringLiteral("109")), local->Text());
    QVERIFY(local->Header()->isReadOnly());
    QVERIFY(local->Text()->IsLocal());
}

void PartyViewTest::remotePaneControls() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* remote = fixture.GivePane(party);
    QVERIFY(remote);
    QVERIFY(!remote->IsLocal());
    QCOMPARE(remote->Party(), &party);

    auto* close = remote->findChild<PaneButton*>(QStringLiteral("147"));
    auto* disconnect = remote->findChild<PaneButton*>(QStringLiteral("153"));
    QVERIFY(close);
    QVERIFY(disconnect);
    QCOMPARE(close->toolTip(), QStringLiteral("Close this view"));
    QCOMPARE(disconnect->toolTip(), QStringLiteral("Disconnect Party"));
    QCOMPARE(close->text(), QStringLiteral("&C"));
    QCOMPARE(disconnect->text(), QStringLiteral("&D"));
    QVERIFY(close->isEnabled());
    QVERIFY(!disconnect->isEnabled());
    QCOMPARE(close->geometry(), QRect(3, 3, 20, 19));
    QCOMPARE(disconnect->geometry(), QRect(3, 23, 20, 19));
    QCOMPARE(close->focusPolicy(), Qt::StrongFocus);
    QVERIFY(remote->Header()->text().isEmpty());
    QVERIFY(remote->Text()->isReadOnly());
    QVERIFY(!remote->Text()->IsLocal());

    party.Pane()->EnableDisconnect(true);
    QVERIFY(disconnect->isEnabled());
    party.Pane()->EnableDisconnect(false);
    QVERIFY(!disconnect->isEnabled());
    party.Pane()->SetHeaderText(QStringLiteral("Talking to peer@10.0.0.9"));
    QCOMPARE(remote->Header()->text(), QStringLiteral("Talking to peer@10.0.0.9"));
}

void PartyViewTest::noPaneWithoutClientView() {
    ConversationFixture fixture;
    // When the host reports no client view, both kinds of pane must come back as null. The party
    // is still added; it just has no window.
    fixture.host.hasClientView = false;
    QVERIFY(!fixture.MakeLocalPane());
    QVERIFY(!fixture.GivePane(fixture.AddParty(false)));
}

void PartyViewTest::childrenFollowTheSize_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QSize>("size");
    QTest::newRow("local") << false << QSize(300, 150);
    QTest::newRow("remote") << true << QSize(402, 101);
}

void PartyViewTest::childrenFollowTheSize() {
    QFETCH(bool, remote);
    QFETCH(QSize, size);
    ConversationFixture fixture;
    CPartyView* pane = remote ? fixture.GivePane(fixture.AddParty(false)) : fixture.MakeLocalPane();
    // Shown before it is resized, since Qt holds back the resize event of a hidden widget until it
    // is shown, and the geometry is read right after setGeometry.
    ShowHost(fixture.host);
    pane->setGeometry(QRect(QPoint(-1, -1), size));
    // Child positions are relative to the pane, so its own origin of -1, -1 does not enter. Width
    // minus 28 is the 24 on the left plus 4 on the right; height minus 26 is the 22 above the text
    // plus 4 below. A pane of 402 by 101 thus has a text of 374 by 75.
    QCOMPARE(pane->Header()->geometry(), QRect(24, 3, size.width() - 28, 17));
    QCOMPARE(pane->Text()->geometry(), QRect(24, 22, size.width() - 28, size.height() - 26));
    if (remote)
        QCOMPARE(pane->CloseButton()->geometry(), QRect(3, 3, 20, 19));
}

void PartyViewTest::paneOperations_data() {
    // Operations as the party connection calls them: "+text" appends a run, "e" erases the
    // last character, "k" kills the line, "w" erases the word.
    QTest::addColumn<QByteArrayList>("operations");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("runs in pieces")
        << QByteArrayList{"+ab", "+\r\n", "+cd"} << QByteArray("ab\r\ncd");
    QTest::newRow("erase takes a CR LF pair as one")
        << QByteArrayList{"+ab\r\ncd", "e", "e", "e"} << QByteArray("ab");
    QTest::newRow("erase on empty") << QByteArrayList{"e", "+x", "e", "e"} << QByteArray();
    QTest::newRow("kill line") << QByteArrayList{"+one\r\ntwo three", "k"} << QByteArray("one\r\n");
    QTest::newRow("kill line after a line break")
        << QByteArrayList{"+one\r\n", "k"} << QByteArray("one\r\n");
    // The peers' word erase: trailing blanks and the word go, the blank before it stays.
    QTest::newRow("erase word") << QByteArrayList{"+one two", "w"} << QByteArray("one ");
    QTest::newRow("erase word: trailing blanks")
        << QByteArrayList{"+one two three  ", "w", "+four"} << QByteArray("one two four");
    QTest::newRow("erase word back to the line break")
        << QByteArrayList{"+one\r\ntwo", "w"} << QByteArray("one\r\n");
    QTest::newRow("a CR alone shows nothing")
        << QByteArrayList{"+a\rb", "+c\r", "+\r\n"} << QByteArray("abc\r\n");
    QTest::newRow("a line feed alone breaks the line")
        << QByteArrayList{"+a\nb"} << QByteArray("a\r\nb");
    // UTF-8 from the connection; an erase takes a whole character.
    QTest::newRow("UTF-8 kept") << QByteArrayList{"+h\xc3\xa9\xe2\x82\xac"}
                                << QByteArray("h\xc3\xa9\xe2\x82\xac");
    QTest::newRow("erase a three-byte character")
        << QByteArrayList{"+h\xc3\xa9\xe2\x82\xac", "e"} << QByteArray("h\xc3\xa9");
    QTest::newRow("erase a two-byte character")
        << QByteArrayList{"+h\xc3\xa9", "e"} << QByteArray("h");
    QTest::newRow("erase a four-byte character")
        << QByteArrayList{"+a\xf0\x9f\x98\x80", "e"} << QByteArray("a");
    QTest::newRow("a stray byte goes alone")
        << QByteArrayList{"+a\x80\x80", "e"} << QByteArray("a\x80");
    QTest::newRow("a sequence cut short goes alone")
        << QByteArrayList{"+a\xe2\x82", "e"} << QByteArray("a\xe2");
}

void PartyViewTest::paneOperations() {
    QFETCH(QByteArrayList, operations);
    QFETCH(QByteArray, shown);
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* remote = fixture.GivePane(party);
    // The connection sees the pane only through the party's handle.
    PartyPane& pane = *party.Pane();
    QVERIFY(pane.IsEmpty());

    for (const QByteArray& operation : operations) {
        if (operation.startsWith('+'))
            pane.AppendRun(operation.mid(1));
        else if (operation == "e")
            pane.EraseLastCharacter();
        else if (operation == "k")
            pane.KillLine();
        else if (operation == "w")
            pane.EraseWord();
    }

    QCOMPARE(remote->TextBytes(), shown);
    QCOMPARE(pane.IsEmpty(), shown.isEmpty());
    QVERIFY(remote->Text()->CaretAtEnd());
}

void PartyViewTest::remoteEditingSendsNothing() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    fixture.GivePane(party);
    party.Pane()->AppendRun("some words here");

    party.Pane()->EraseWord();
    party.Pane()->KillLine();
    party.Pane()->EraseLastCharacter();

    QTest::keyClick(local->Text(), Qt::Key_Z);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Peer(0).Typed(), QByteArray("z"), 20000);
    QVERIFY(fixture.host.statuses.isEmpty());
}

void PartyViewTest::disconnectParty() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(true);
    CPartyView* remote = fixture.GivePane(party);
    ShowHost(fixture.host);
    remote->setGeometry(-1, -1, 402, 150);
    party.Pane()->EnableDisconnect(true);

    QTest::mouseClick(remote->DisconnectButton(), Qt::LeftButton);

    QVERIFY(!party.Connected());
    QVERIFY(remote->Header()->text().startsWith(QStringLiteral("Session with peer@")));
    QVERIFY(remote->Header()->text().endsWith(QStringLiteral(" ended.")));
    QVERIFY(!remote->DisconnectButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Peer(0).closed, 20000);
    // The pane stays, with its party.
    QCOMPARE(fixture.session.Parties().size(), size_t(1));
    QCOMPARE(PaneHandle::ViewOf(party.Pane()), remote);
}

void PartyViewTest::disconnectWithoutConnectionDoesNothing() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* remote = fixture.GivePane(party);
    party.Pane()->SetHeaderText(QStringLiteral("Waiting for your party to respond"));

    remote->DisconnectParty();

    QCOMPARE(remote->Header()->text(), QStringLiteral("Waiting for your party to respond"));
    QCOMPARE(fixture.session.Parties().size(), size_t(1));
}

void PartyViewTest::closeThisView() {
    ConversationFixture fixture;
    CParty& first = fixture.AddParty(true, "first");
    CParty& second = fixture.AddParty(false, "second");
    QPointer<CPartyView> closing = fixture.GivePane(first);
    CPartyView* staying = fixture.GivePane(second);
    ShowHost(fixture.host);
    closing->setGeometry(-1, -1, 402, 150);
    staying->setGeometry(-1, 149, 402, 152);

    QTest::mouseClick(closing->CloseButton(), Qt::LeftButton);

    QCOMPARE(fixture.session.Parties().size(), size_t(1));
    QCOMPARE(fixture.session.Parties().front().get(), &second);
    QCOMPARE(fixture.host.layouts, QList<bool>{true});
    // The connection closed with the party; the pane goes once the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Peer(0).closed, 20000);
    QTRY_VERIFY(closing.isNull());
    QCOMPARE(PaneHandle::ViewOf(second.Pane()), staying);
    QVERIFY(staying->isVisible());
}

void PartyViewTest::closeTheLastView() {
    ConversationFixture fixture;
    CParty& only = fixture.AddParty(false);
    QPointer<CPartyView> pane = fixture.GivePane(only);

    pane->CloseView();

    QVERIFY(fixture.session.Parties().empty());
    QCOMPARE(fixture.host.layouts, QList<bool>{true});
    QTRY_VERIFY(pane.isNull());
}

void PartyViewTest::handleOutlivesItsWindow() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* view = fixture.GivePane(party);
    auto* handle = dynamic_cast<PaneHandle*>(party.Pane());
    QVERIFY(handle);
    QCOMPARE(handle->View(), view);

    // Shutdown destroys the windows before the parties.
    delete view;

    QVERIFY(!handle->View());
    handle->SetHeaderText(QStringLiteral("gone"));
    handle->AppendRun("text");
    handle->EraseLastCharacter();
    handle->KillLine();
    handle->EraseWord();
    handle->EnableDisconnect(true);
    handle->ApplyFont(SomeFont());
    QVERIFY(handle->IsEmpty());
    party.SetPane(nullptr);
}

void PartyViewTest::colours_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("partyStyle");
    QTest::addColumn<bool>("useRemote");
    QTest::addColumn<uint>("text");
    QTest::addColumn<uint>("back");
    // The casts matter: Qt Test checks while running that each value has exactly the type its
    // column was declared with.
    QTest::newRow("local") << false << false << true << uint(RGB(10, 20, 30))
                           << uint(RGB(250, 240, 230));
    QTest::newRow("remote, defaults")
        << true << false << true << uint(RGB(40, 50, 60)) << uint(RGB(200, 210, 220));
    QTest::newRow("remote, its own style")
        << true << true << true << uint(RGB(70, 80, 90)) << uint(RGB(100, 110, 120));
    // Colours follow the party's style whether or not its font is shown.
    QTest::newRow("remote, own style, own font off")
        << true << true << false << uint(RGB(70, 80, 90)) << uint(RGB(100, 110, 120));
}

void PartyViewTest::colours() {
    QFETCH(bool, remote);
    QFETCH(bool, partyStyle);
    QFETCH(bool, useRemote);
    QFETCH(uint, text);
    QFETCH(uint, back);
    ConversationFixture fixture;
    fixture.settings.UserForeGroundColor = RGB(10, 20, 30);
    fixture.settings.UserBackGroundColor = RGB(250, 240, 230);
    fixture.settings.ServerForeGroundColor = RGB(40, 50, 60);
    fixture.settings.ServerBackGroundColor = RGB(200, 210, 220);
    fixture.settings.sound_use_remote = useRemote;
    CParty& party = fixture.AddParty(false);
    if (partyStyle) {
        party.SetRemoteFont(SomeFont(), RGB(70, 80, 90), RGB(100, 110, 120));
    }
    CPartyView* pane = remote ? fixture.GivePane(party) : fixture.MakeLocalPane();
    pane->setGeometry(-1, -1, 402, 150);
    ShowHost(fixture.host);
    pane->AppendRun("coloured");

    const CInputEdit::Colours colours = pane->TextColours();
    QCOMPARE(colours.text, ColorFromColorRef(text));
    QCOMPARE(colours.background.color(), ColorFromColorRef(back));
    QCOMPARE(BackgroundShown(pane->Text()), ColorFromColorRef(back));
    QCOMPARE(pane->Text()->palette().color(QPalette::Text), ColorFromColorRef(text));
}

void PartyViewTest::brushIsMadeOnlyForANewBackground() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* remote = fixture.GivePane(party);
    remote->setGeometry(-1, -1, 402, 150);
    ShowHost(fixture.host);
    CInputEdit* edit = remote->Text();

    edit->viewport()->repaint();
    edit->viewport()->repaint();
    QCOMPARE(remote->BrushCreations(), 1);

    fixture.settings.ServerForeGroundColor = RGB(1, 2, 3);
    edit->viewport()->repaint();
    QCOMPARE(remote->BrushCreations(), 1);
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(1, 2, 3));

    fixture.settings.ServerBackGroundColor = RGB(9, 99, 199);
    edit->viewport()->repaint();
    edit->viewport()->repaint();
    QCOMPARE(remote->BrushCreations(), 2);
    QCOMPARE(BackgroundShown(edit), QColor(9, 99, 199));

    // The party's style arrives: its colours from the next repaint on.
    party.SetRemoteFont(SomeFont(), RGB(255, 255, 255), RGB(0, 0, 128));
    edit->viewport()->repaint();
    QCOMPARE(remote->BrushCreations(), 3);
    QCOMPARE(BackgroundShown(edit), QColor(0, 0, 128));
    QCOMPARE(remote->BrushCreations(), 3);
}

void PartyViewTest::sunkenFrameAndFace() {
    ConversationFixture fixture;
    // A local pane has no buttons, so the strip to the left of column 24 is bare and the face
    // colour can be sampled there.
    CPartyView* local = fixture.MakeLocalPane();
    local->resize(300, 120);
    // Painting must clear this flag, and the grab below does the painting without the window being
    // shown.
    local->repaintFace = true;

    const QImage image = local->grab().toImage();

    QVERIFY(!local->repaintFace);
    const QPalette& palette = local->palette();
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    const QRgb highlight = palette.color(QPalette::Light).rgb();
    // The pane is 300 by 120, so the dark edge is sampled on row 0 and column 0, and the light
    // edge on column 299 and row 119.
    QCOMPARE(image.pixel(0, 0), shadow);
    QCOMPARE(image.pixel(150, 0), shadow);
    QCOMPARE(image.pixel(0, 60), shadow);
    QCOMPARE(image.pixel(299, 60), highlight);
    QCOMPARE(image.pixel(150, 119), highlight);
    // The face shows in the empty strip left of the header and the text.
    QCOMPARE(image.pixel(10, 60), palette.color(QPalette::Button).rgb());
}

void PartyViewTest::buttonPictures() {
    using Picture = PaneButton::Picture;
    using State = PaneButton::State;
    // Two pictures in four states give eight images. Each is compared pixel by pixel with those
    // before it, so every pair gets compared.
    QList<QImage> seen;
    for (Picture picture : {Picture::Cross, Picture::CutLine}) {
        for (State state : {State::Normal, State::Pressed, State::Focused, State::Disabled}) {
            const QImage image = PaneButton::StatePicture(picture, state).toImage();
            QCOMPARE(image.size(), QSize(20, 19));
            QVERIFY2(!seen.contains(image), "every picture and state looks different");
            seen.append(image);
        }
    }
    // Raised: white top-left, black bottom-right; pressed: black top-left.
    const QImage normal = PaneButton::StatePicture(Picture::Cross, State::Normal).toImage();
    const QImage pressed = PaneButton::StatePicture(Picture::Cross, State::Pressed).toImage();
    QCOMPARE(normal.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(normal.pixelColor(19, 18), QColor(Qt::black));
    QCOMPARE(pressed.pixelColor(0, 0), QColor(Qt::black));
    // The cross is black ink at the centre; disabled it is grey.
    QCOMPARE(normal.pixelColor(9, 8), QColor(Qt::black));
    const QImage disabled = PaneButton::StatePicture(Picture::Cross, State::Disabled).toImage();
    QCOMPARE(disabled.pixelColor(9, 8), QColor(128, 128, 128));
}

void PartyViewTest::buttonStates() {
    ConversationFixture fixture;
    CPartyView* remote = fixture.GivePane(fixture.AddParty(false));
    ShowHost(fixture.host);
    // hasFocus is true only in the active window, so the focus checks below need the activation to
    // have gone through.
    fixture.host.clientView.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.host.clientView));
    PaneButton* close = remote->CloseButton();
    PaneButton* disconnect = remote->DisconnectButton();
    // Focus is parked on the header first, so that the close button cannot already hold it when
    // its normal state is checked.
    remote->Header()->setFocus();
    QTRY_VERIFY(remote->Header()->hasFocus());

    QCOMPARE(close->CurrentState(), PaneButton::State::Normal);
    QCOMPARE(disconnect->CurrentState(), PaneButton::State::Disabled);
    close->setFocus();
    QTRY_VERIFY(close->hasFocus());
    QCOMPARE(close->CurrentState(), PaneButton::State::Focused);
    // The button still has the focus at this point, so this also shows that pressed wins over
    // focused.
    close->setDown(true);
    QCOMPARE(close->CurrentState(), PaneButton::State::Pressed);
    // Released again before the grab, which is compared with the focused picture and would
    // otherwise show the pressed one.
    close->setDown(false);
    const QImage focused =
        PaneButton::StatePicture(PaneButton::Picture::Cross, PaneButton::State::Focused).toImage();
    // The grab may come in another pixel format, and images in different formats can compare as
    // unequal, so it is converted first.
    QCOMPARE(close->grab().toImage().convertToFormat(focused.format()), focused);
}

void PartyViewTest::applyFont() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* remote = fixture.GivePane(party);
    const QFont before = remote->Text()->font();

    party.Pane()->ApplyFont(LOGFONT());
    QCOMPARE(remote->Text()->font(), before);
    party.Pane()->ApplyFont(SomeFont());
    QCOMPARE(remote->Text()->font().pixelSize(), 15);
}

// The class is declared in this source file, so the moc output included below has to come after
// it.
QTEST_MAIN(PartyViewTest)
#include "tst_partyview.moc"
