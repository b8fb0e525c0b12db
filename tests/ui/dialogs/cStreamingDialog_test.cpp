/*
 * Drives the streaming page over a real core. An edit sets a grid item and sends ValueChanged; the
 * checks then read the core's streaming and VRPN state, the text the page shows afterwards and the
 * messages collected by the asker. Tests that broadcast first move the server to loopback and to
 * free ports, and a socket held open by the test makes a start fail on purpose. Both services are
 * reset after each test.
 */
#include "ui/dialogs/cStreamingDialog.h"

#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

using DialogTest::CoreWithTakes;

// A UDP socket bound to a free port of 127.0.0.1; the port stays taken while
// it lives (no address reuse).
class LoopbackPort {
public:
    LoopbackPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0, which lets the system choose a free one. The check
        // is an EXPECT because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t length = sizeof(address);
        // Reads back the port the system chose; it comes in network byte order, hence ntohs.
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~LoopbackPort() { Release(); }
    // Can be called more than once: -1 marks the socket as closed, so the destructor does not
    // close it a second time.
    void Release() {
        if (mSocket >= 0) close(mSocket);
        mSocket = -1;
    }
    int Port() const { return mPort; }

private:
    // Opened by the initializer, before the constructor's body runs, because bind needs it there.
    int mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    int mPort = 0;
};

// The socket is closed on return, so the caller can bind the port, but nothing reserves it from
// then on. A test that needs a port to stay occupied must keep a LoopbackPort alive.
int FreePort() {
    LoopbackPort port;
    return port.Port();
}

class StreamingDialogTest : public ::testing::Test {
protected:
    // Runs after the test's own page is gone but before the fixture member is destroyed, so the
    // core is still there to be reset.
    void TearDown() override {
        fixture.core->Streaming().Reset();
        fixture.core->VrpnOutputs().Reset();
    }
    // Finds the item by its caption, so the caption must match the grid's text. For a check item
    // only "True" switches it on and any other text switches it off; other kinds take the text as
    // it is.
    void Edit(cStreamingDialog& page, const char* caption, const QString& text) {
        CZelPropertyGridItem* item = page.FindItem(QString::fromLatin1(caption));
        ASSERT_NE(item, nullptr) << caption;
        if (item->GetKind() == CZelPropertyGridItem::Kind::Check) {
            item->SetChecked(text == QStringLiteral("True"));
        } else {
            item->SetValueText(text);
        }
        emit page.Grid().ValueChanged(item);
    }
    // The server on loopback, unicast, on free ports, chosen in the grid.
    void OnLoopback(cStreamingDialog& page) {
        Edit(page, "Type", QStringLiteral("Unicast"));
        Edit(page, "Local Interface", QStringLiteral("Local Loopback"));
        Edit(page, "Command Port", QString::number(FreePort()));
        Edit(page, "Data Port", QString::number(FreePort()));
    }
    cStreamingService& Streaming() const { return fixture.core->Streaming(); }

    CoreWithTakes fixture;
};

TEST_F(StreamingDialogTest, ShowsTheCoresValues) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    const auto* vrpnPort = page.ControlAs<QLineEdit>(cStreamingDialog::kVrpnPort);
    EXPECT_EQ(vrpnPort->text(), QStringLiteral("3883"));
    EXPECT_TRUE(vrpnPort->isEnabled());
    EXPECT_FALSE(page.ControlAs<QCheckBox>(cStreamingDialog::kBroadcast)->isChecked());
    struct Row {
        const char* caption;
        const char* text;
    };
    for (const Row& row :
         {Row{"Stream Markers", "True"}, Row{"Stream Rigid Bodies", "True"},
          Row{"Stream Skeletons", "True"}, Row{"Local Rigid Bodies", "False"},
          Row{"Skeleton As Rigid Bodies", "False"}, Row{"Scale", "1.00"}, Row{"Type", "Multicast"},
          Row{"Command Port", "1510"}, Row{"Data Port", "1511"},
          Row{"Local Interface", "Preferred"}, Row{"Multicast Interface", "239.255.42.99"}})
        EXPECT_EQ(page.FindItem(QString::fromLatin1(row.caption))->ValueText(),
                  QString::fromLatin1(row.text))
            << row.caption;
    // The interface list ends with the loopback address under its own name.
    const auto& choices = page.FindItem(QStringLiteral("Local Interface"))->Choices();
    // At least two entries are needed: the preferred one at the front and loopback at the end.
    // Interfaces of the machine may add more, so no exact number is expected.
    ASSERT_GE(choices.size(), 2);
    EXPECT_EQ(choices.first().value, cStreamingDialog::kPreferredInterface);
    EXPECT_EQ(choices.last().text, QStringLiteral("Local Loopback"));
    page.resize(320, 640);
    page.show();
    DialogTest::SaveScreenshot(page, QStringLiteral("streaming"));
}

// The pixels of the grid's value column in the row of the item that are
// plainly red.
int RedValuePixels(cStreamingDialog& page, const char* caption) {
    CZelPropertyGrid& grid = page.Grid();
    CZelPropertyGridItem* item = page.FindItem(QString::fromLatin1(caption));
    // The picture below holds only the visible part of the grid, so the row must be scrolled into
    // view first, and its rectangle is read after that.
    grid.scrollTo(grid.IndexOf(item));
    const QRect row = grid.ItemRect(item);
    const QImage image = grid.viewport()->grab().toImage();
    int red = 0;
    // The row is cut to the height of the picture, and x starts right of the divider, so the
    // caption column is not counted.
    for (int y = std::max(0, row.top()); y <= std::min(image.height() - 1, row.bottom()); ++y)
        for (int x = grid.DividerPosition() + 1; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel of 200, 40, 40 counts; 200, 100, 40 does not because of its green, and white
            // fails on green and blue.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
        }
    return red;
}

TEST_F(StreamingDialogTest, GridEditsGoToTheCore) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    page.resize(320, 900);
    page.show();
    Edit(page, "Multicast Interface", QStringLiteral("239.255.42.100"));
    EXPECT_FALSE(page.MulticastTextRefused());
    EXPECT_EQ(RedValuePixels(page, "Multicast Interface"), 0);
    // inet_addr gives the address in network byte order, the form in which the settings hold it.
    EXPECT_EQ(Streaming().Settings().multicastAddress, inet_addr("239.255.42.100"));
    // Three ways to be refused: a part is missing, a part is above 255, and a well-formed address
    // that lies outside the multicast range of 224 to 239.
    for (const char* refused : {"239.255.42", "1.2.3.999", "10.0.0.1"}) {
        Edit(page, "Multicast Interface", QString::fromLatin1(refused));
        EXPECT_TRUE(page.MulticastTextRefused()) << refused;
        // The refused text stays in the grid for the user to correct, while the core keeps the
        // last good group. Refused ports behave differently: there the old value comes back.
        EXPECT_EQ(page.FindItem(QStringLiteral("Multicast Interface"))->ValueText(),
                  QString::fromLatin1(refused));
        EXPECT_EQ(Streaming().Settings().multicastAddress, inet_addr("239.255.42.100")) << refused;
        // The bound of 10 asks for clearly drawn red text without depending on the exact shapes of
        // a font.
        EXPECT_GT(RedValuePixels(page, "Multicast Interface"), 10) << "a refused group is drawn in red: " << refused;
    }
    DialogTest::SaveScreenshot(page, QStringLiteral("streaming-refused-group"));
    Edit(page, "Multicast Interface", QStringLiteral("239.255.42.101"));
    EXPECT_EQ(RedValuePixels(page, "Multicast Interface"), 0) << "an accepted group is drawn as before";
    Edit(page, "Skeleton As Rigid Bodies", QStringLiteral("True"));
    Edit(page, "Scale", QStringLiteral("2.5"));
    Edit(page, "Type", QStringLiteral("Unicast"));
    EXPECT_TRUE(Streaming().Settings().streamSkeletonsAsRigidBodies);
    EXPECT_FLOAT_EQ(Streaming().Settings().boneScale, 2.5f);
    EXPECT_FALSE(Streaming().Settings().multicast);

    // "Local Loopback": the core streams on 127.0.0.1 and the page reloads
    // with it chosen.
    Edit(page, "Local Interface", QStringLiteral("Local Loopback"));
    EXPECT_EQ(Streaming().Settings().streamingInterface, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(page.FindItem(QStringLiteral("Local Interface"))->ValueText(),
              QStringLiteral("Local Loopback"));
    Edit(page, "Local Interface", QStringLiteral("Preferred"));
    // The preferred interface is held in the core as address 0.
    EXPECT_EQ(Streaming().Settings().streamingInterface, 0u);
}

TEST_F(StreamingDialogTest, PortsOutsideTheRangeAreRefusedAndTheOldValueKept) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    Edit(page, "Command Port", QStringLiteral("4000"));
    EXPECT_EQ(Streaming().Settings().commandPort, 4000);
    // 0 and 65536 lie just outside the accepted ports, -5 is negative and 12.5 is not a whole
    // number.
    for (const char* refused : {"0", "65536", "-5", "12.5"}) {
        const std::size_t asked = fixture.asker.asked.size();
        Edit(page, "Command Port", QString::fromLatin1(refused));
        EXPECT_EQ(Streaming().Settings().commandPort, 4000) << refused;
        EXPECT_EQ(page.FindItem(QStringLiteral("Command Port"))->ValueText(),
                  QStringLiteral("4000"))
            << refused;
        // Each refusal brings exactly one message, counted from the number before the edit because
        // the asker collects over the whole loop.
        EXPECT_EQ(fixture.asker.asked.size(), asked + 1) << refused;
    }
    // The highest port is still accepted, one below the refused 65536.
    Edit(page, "Data Port", QStringLiteral("65535"));
    EXPECT_EQ(Streaming().Settings().dataPort, 65535);

    // The VRPN port: refused text keeps the old port and leaves VRPN off.
    auto* vrpn = page.ControlAs<QCheckBox>(cStreamingDialog::kVrpnBroadcast);
    auto* vrpnPort = page.ControlAs<QLineEdit>(cStreamingDialog::kVrpnPort);
    for (const char* refused : {"", "70000", "0"}) {
        vrpnPort->setText(QString::fromLatin1(refused));
        // The click checks the box first; the page must then clear it again and put 3883 back, so
        // each round starts from the same state.
        vrpn->click();
        EXPECT_FALSE(vrpn->isChecked()) << refused;
        EXPECT_FALSE(fixture.core->VrpnOutputs().IsVrpnEnabled()) << refused;
        EXPECT_EQ(vrpnPort->text(), QStringLiteral("3883")) << refused;
    }
    // A good port starts it on loopback's free port; the port edit locks.
    const int port = FreePort();
    vrpnPort->setText(QString::number(port));
    vrpn->click();
    EXPECT_TRUE(fixture.core->VrpnOutputs().IsVrpnEnabled());
    EXPECT_EQ(fixture.core->VrpnOutputs().VrpnPort(), port);
    EXPECT_FALSE(vrpnPort->isEnabled());
    // The second click stops VRPN and unlocks the port edit again.
    vrpn->click();
    EXPECT_FALSE(fixture.core->VrpnOutputs().IsVrpnEnabled());
    EXPECT_TRUE(vrpnPort->isEnabled());
}

TEST_F(StreamingDialogTest, BroadcastStartsTheServerWithTheGridsChoices) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    OnLoopback(page);
    Edit(page, "Stream Markers", QStringLiteral("False"));
    Edit(page, "Stream Skeletons", QStringLiteral("False"));
    auto* broadcast = page.ControlAs<QCheckBox>(cStreamingDialog::kBroadcast);
    broadcast->click();
    // The message text is only built when the assertion fails, that is when there is an entry, so
    // asked[0] is not read from an empty list.
    ASSERT_TRUE(fixture.asker.asked.empty()) << fixture.asker.asked[0].content.toStdString();
    EXPECT_TRUE(Streaming().IsStreamingEnabled());
    EXPECT_TRUE(broadcast->isChecked());
    // The "Stream Markers" row is stored as streamMarkerSets. Rigid bodies were not edited and
    // must stay on.
    EXPECT_FALSE(Streaming().Settings().streamMarkerSets);
    EXPECT_TRUE(Streaming().Settings().streamRigidBodies);
    EXPECT_FALSE(Streaming().Settings().streamSkeletons);
    broadcast->click();
    EXPECT_FALSE(Streaming().IsStreamingEnabled());
    EXPECT_FALSE(broadcast->isChecked());
}

TEST_F(StreamingDialogTest, AFailedStartShowsTheCoresTextAndTheRealState) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    OnLoopback(page);
    // Holds its port until the end of the test, so both the first start and the later restart run
    // into it.
    LoopbackPort taken;
    Edit(page, "Command Port", QString::number(taken.Port()));
    auto* broadcast = page.ControlAs<QCheckBox>(cStreamingDialog::kBroadcast);
    broadcast->click();
    ASSERT_EQ(fixture.asker.asked.size(), 1u);
    EXPECT_EQ(fixture.asker.asked[0].content,
              QStringLiteral("Error initializing server.  See log for details.  Exiting"));
    EXPECT_FALSE(Streaming().IsStreamingEnabled());
    EXPECT_FALSE(broadcast->isChecked());

    // Running, then moved onto the taken port: the restart fails, the box
    // follows.
    Edit(page, "Command Port", QString::number(FreePort()));
    broadcast->click();
    ASSERT_TRUE(broadcast->isChecked());
    // An edit of the port while the server runs restarts it at once, without another click on the
    // box.
    Edit(page, "Command Port", QString::number(taken.Port()));
    // Two messages in total: one from the failed first start and one from this failed restart.
    EXPECT_EQ(fixture.asker.asked.size(), 2u);
    EXPECT_FALSE(Streaming().IsStreamingEnabled());
    EXPECT_FALSE(broadcast->isChecked());
}

TEST_F(StreamingDialogTest, LoadFromCoreShowsNewValues) {
    cStreamingDialog page(*fixture.core, fixture.asker);
    Streaming().SetStreamingCommandPort(2510);
    Streaming().SetStreamedDataTypes(false, true);
    fixture.core->VrpnOutputs().SetTrackdPort(FreePort());
    fixture.core->VrpnOutputs().EnableTrackdStreaming(true);
    // The values above were set in the core and not through the page, so the page has to load them
    // again before it can show them.
    page.Refresh();
    EXPECT_EQ(page.FindItem(QStringLiteral("Command Port"))->ValueText(), QStringLiteral("2510"));
    EXPECT_EQ(page.FindItem(QStringLiteral("Stream Markers"))->ValueText(),
              QStringLiteral("False"));
    // Compared with the core's own state and not with a fixed true, because the box has to follow
    // what the core reports.
    EXPECT_EQ(page.ControlAs<QCheckBox>(cStreamingDialog::kTrackdBroadcast)->isChecked(),
              fixture.core->VrpnOutputs().IsTrackdEnabled());
    page.ControlAs<QCheckBox>(cStreamingDialog::kTrackdBroadcast)->click();
    EXPECT_FALSE(fixture.core->VrpnOutputs().IsTrackdEnabled());
}

}  // namespace
