#include "Screens/Connect/vpn/VpnChannel.h"
#include "fitSupport.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>

using namespace TestSupport;
using namespace FitSupport;
using Screens9::ClientFixture;

namespace {
const QString kTenant = QStringLiteral("demo");
const QString kUser = QStringLiteral("wenjie.zhang-longname.beijing.cn");
const QString kPassword = QStringLiteral("longname-pass-1");
const QString kLongArea = QStringLiteral("Frankfurt am Main, Rechenzentrum Nord");
// The list check expects this name, and no other, to take more than one line.
const QString kWrappedArea = QStringLiteral(
    "Singapore Jurong West Industrial Estate, Data Hall Seven, Row Twelve, Rack Forty-Two, Unit Three");
const QString kLongAddress = QStringLiteral("2001:db8:85a3:0000:0000:8a2e:0370:7334");
// In pixels. It is cast to int for the font, so a fraction would be lost there but not in the
// list's font check.
constexpr qreal kReadableFloor = 10;

// The address fills both the server field and the remote line of the configuration, so the two
// cannot drift apart.
QJsonObject server(const QString &area, const QString &address) {
    return {{"area", area},
            {"server", address},
            {"security",
             QStringLiteral("client\ndev tun\nproto udp\nremote %1 1194\nauth-user-pass\n").arg(address)},
            {"users", QJsonArray{QJsonObject{{"tenantCode", kTenant}, {"username", kUser}}}}};
}

// Climbs the visual parents from the item itself, so it does not matter how deep in the popup the
// text sits.
bool insidePopup(const QQuickItem *item) {
    for (const QQuickItem *parent = item; parent; parent = parent->parentItem()) {
        if (parent->inherits("QQuickPopupItem")) {
            return true;
        }
    }
    return false;
}

// The text item of a popup (a tooltip) of the window that shows the text, or null.
QQuickItem *popupText(QQuickWindow *window, const QString &text) {
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->inherits("QQuickText") && item->isVisible() && item->property("text").toString() == text &&
            insidePopup(item)) {
            return item;
        }
        pending << item->childItems();
    }
    return nullptr;
}
bool popupShows(QQuickWindow *window, const QString &text) {
    return popupText(window, text) != nullptr;
}

// Changes just the size in a copy of the text's own font, so family and weight stay the same when
// widths and heights are compared.
QFont atFloor(const QQuickItem *text) {
    QFont font = text->property("font").value<QFont>();
    font.setPixelSize(int(kReadableFloor));
    return font;
}
} // namespace

// The texts that fit themselves to their box on the connect screen (the user name, the server
// area, the status under the state image, the record cells) stay readable in a narrow window: never
// smaller than 10 px, ended by an ellipsis beyond that, with the whole text as the accessible name
// and as a tooltip under the pointer. The server list shows whole names, wrapping the longest.
class TestReadableTexts : public QObject {
    Q_OBJECT

    ClientFixture client;
    std::unique_ptr<VpnHostProcess>
        host; // a fresh one per test: the tunnel of the one before stays up in its host

    QQuickItem *item(const QString &name) const { return client.item(name); }
    // The record cell that shows the text, or null.
    QQuickItem *recordCell(const QString &text) const {
        for (QQuickItem *cell : findItems(client.page(), QStringLiteral("recordCellText"))) {
            if (cell->property("text").toString() == text) {
                return cell;
            }
        }
        return nullptr;
    }

    // A failing check leaves this method but not the test that called it. Pass latin as false for
    // Chinese text: the metrics height describes the font's main face, while Chinese glyphs may
    // come from a fallback face of another height, so the height is not compared.
    void checkReadable(QQuickItem *text, const QString &whole, bool latin) {
        QVERIFY(text);
        const QString name = text->objectName();
        QCOMPARE(text->property("text").toString(), whole);
        QVERIFY(scrollIntoView(text));
        // The whole text is heard, after the label some texts carry ("Username: ").
        const QString heard = QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name);
        QVERIFY2(heard.endsWith(whole), qPrintable(name + QStringLiteral(" is heard as ") + heard));
        // The height of the laid-out line as the window shows it: a line shrunk below the floor,
        // or a box scaled down as a whole, draws lower than a line at the floor.
        const qreal shownHeight =
            text->mapRectToScene(QRectF(0, 0, 1, text->property("contentHeight").toReal())).height();
        if (latin) {
            QVERIFY2(shownHeight >= QFontMetricsF(atFloor(text)).height() - 0.5,
                     qPrintable(name + QStringLiteral(" drawn %1 px high").arg(shownHeight)));
        }
        // Holds in both directions: a text that would fit at the floor size must not be cut, and
        // one that would not must be. A text 260 wide at 10 px in a box of 240 has to be
        // truncated, while one 230 wide has to show whole.
        const bool fitsAtFloor = QFontMetricsF(atFloor(text)).horizontalAdvance(whole) <= text->width();
        QCOMPARE(text->property("truncated").toBool(), !fitsAtFloor);
        if (fitsAtFloor) {
            return;
        }
        QQuickWindow *window = client.view->window;
        // The text was scrolled into the window above, so its centre is a point the pointer can
        // reach.
        QTest::mouseMove(window, sceneRect(text).center().toPoint());
        QVERIFY2(waitUntil([&] { return popupShows(window, whole); }),
                 qPrintable(name + " shows no tooltip"));
        // Two pixels in from the corner is still inside the window, so the move is delivered there
        // and ends the hover. Waiting for the tooltip to go keeps it out of the checks of the next
        // text.
        QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
        QVERIFY(waitUntil([&] { return !popupShows(window, whole); }));
    }

    // Signed in through the form in the language, in a window of that size, with the kill switch
    // turned on and the connect button clicked; the screen's state, or null when a step failed.
    QObject *connectWithTheKillSwitch(const QString &lang, QSize size) {
        if (!client.startClient(lang) || !signInThroughForm(client, kTenant, kUser, kPassword)) {
            return nullptr;
        }
        client.view->window->resize(size);
        if (!waitUntil([&] { return client.page()->size() == QSizeF(size); }) ||
            !waitUntil([&] { return !item("serverPickerText")->property("text").toString().isEmpty(); })) {
            return nullptr;
        }
        auto *state = client.page()->findChild<QObject *>(QStringLiteral("connectState"));
        QQuickItem *button = item("connectButton");
        if (!state || !scrollIntoView(button)) {
            return nullptr;
        }
        QMetaObject::invokeMethod(state, "killSwitchSwitched", Q_ARG(bool, true));
        return client.click(button) ? state : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY(client.startBackend());
        client.beforeLoading = [this](RootView &) { VpnChannel::configure(host->socketPath()); };
    }
    void init() {
        host = std::make_unique<VpnHostProcess>();
        QVERIFY(host->start());
        client.resetBackend();
        QVERIFY(client.createUser(kTenant, kUser, kPassword));
        QVERIFY(client.scenario("POST", "/scenario/servers", server(kLongArea, "long.example")));
        QVERIFY(client.scenario("POST", "/scenario/servers", server(kWrappedArea, "wrapped.example")));
        QVERIFY(client.scenario("POST", QStringLiteral("/scenario/users/%1/%2").arg(kTenant, kUser),
                                {{"servers", QJsonArray{"long.example", "wrapped.example"}},
                                 {"connectCount", 0},
                                 {"connectLimit", 5}}));
        QVERIFY(client.scenario("POST", QStringLiteral("/scenario/users/%1/%2/records").arg(kTenant, kUser),
                                {{"time", "2030-01-01T00:00:00Z"},
                                 {"osType", "Linux"},
                                 {"srcIp", kLongAddress},
                                 {"describe", "登录"}}));
    }
    void cleanup() {
        client.stopClient();
        host.reset();
    }

    void connectScreenTextsStayReadable_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("statusName");
        QTest::addColumn<QString>("statusValue");
        QTest::newRow("en 320") << QStringLiteral("en") << 320 << QStringLiteral("Connection succeeded")
                                << QStringLiteral("Status:") << QStringLiteral("Connected");
        QTest::newRow("en 400") << QStringLiteral("en") << 400 << QStringLiteral("Connection succeeded")
                                << QStringLiteral("Status:") << QStringLiteral("Connected");
        QTest::newRow("zh 320") << QStringLiteral("zh") << 320 << QStringLiteral("连接成功")
                                << QStringLiteral("内网连接状态:") << QStringLiteral("已连接");
    }
    void connectScreenTextsStayReadable() {
        QFETCH(QString, lang);
        QFETCH(int, width);
        QFETCH(QString, connected);
        QFETCH(QString, statusName);
        QFETCH(QString, statusValue);
        QVERIFY(client.startClient(lang));
        QVERIFY(signInThroughForm(client, kTenant, kUser, kPassword));
        client.view->window->resize(width, client.view->window->height());
        QVERIFY(waitUntil([&] { return qFuzzyCompare(client.page()->width(), qreal(width)); }));
        QVERIFY(
            waitUntil([&] { return item("serverPickerText")->property("text").toString() == kLongArea; }));
        QQuickItem *addressCell = nullptr;
        QVERIFY(waitUntil([&] { return (addressCell = recordCell(kLongAddress)) != nullptr; }));
        QQuickItem *button = item("connectButton");
        QVERIFY(scrollIntoView(button));
        QVERIFY(client.click(button));
        QVERIFY(waitUntil([&] { return item("statusLabel")->property("text").toString() == connected; }));

        QVERIFY(scrollIntoView(item("accountName")));
        savePicture(client.view->window, QStringLiteral("readable-") + QTest::currentDataTag());
        checkReadable(item("accountName"), kUser, true);
        checkReadable(item("serverPickerText"), kLongArea, true);
        checkReadable(item("statusLabel"), connected, lang == QLatin1String("en"));
        checkReadable(addressCell, kLongAddress, true);
        const bool latin = lang == QLatin1String("en");
        checkReadable(item("statusLineLabel"), statusName, latin);
        checkReadable(item("statusLine"), statusValue, latin);
        // The state after the label shows whole.
        QVERIFY(!item("statusLine")->property("truncated").toBool());
        // The short status fits whole in Chinese even in the narrowest window.
        if (lang == QLatin1String("zh")) {
            QVERIFY(!item("statusLabel")->property("truncated").toBool());
        }

        // The list shows every name whole, inside the window: one line where the window leaves room,
        // wrapped where not even the window is wide enough.
        QQuickItem *picker = item("serverPicker");
        QVERIFY(scrollIntoView(picker));
        auto *popup = picker->property("popup").value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(waitUntil([&] { return findItems(list, QStringLiteral("serverPickerItem")).size() == 2; }));
        QVERIFY(waitUntil([&] { return popup->property("opened").toBool(); }));
        const QRectF windowArea(QPointF(0, 0), client.view->window->size());
        QVERIFY2(windowArea.contains(sceneRect(list)), qPrintable(rectText(sceneRect(list))));
        for (QQuickItem *entry : findItems(list, QStringLiteral("serverPickerItem"))) {
            auto *entryText = entry->property("contentItem").value<QQuickItem *>();
            const QString area = entryText->property("text").toString();
            QVERIFY(!entryText->property("truncated").toBool());
            QVERIFY(entryText->property("contentWidth").toReal() <= entryText->width() + 0.5);
            QVERIFY(entry->height() >= entryText->property("contentHeight").toReal());
            QCOMPARE(entryText->property("lineCount").toInt() > 1, area == kWrappedArea);
            QVERIFY(entryText->property("font").value<QFont>().pixelSize() >= kReadableFloor);
        }
        savePicture(client.view->window, QStringLiteral("serverList-") + QTest::currentDataTag());
        QMetaObject::invokeMethod(popup, "close");
    }

    // Held closed by the kill switch after a drop, the state is a sentence: it shows whole, on at
    // most two lines inside the window, at a readable size, in the smallest window and the design
    // width, in both languages.
    void heldClosedStateShowsWhole_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("held");
        const QString en =
            QStringLiteral("Kill switch on: the network stays closed until the tunnel is back");
        const QString zh = QStringLiteral("断网保护已开启，网络将保持关闭直到重新连接");
        QTest::newRow("en 320") << QStringLiteral("en") << 320 << en;
        QTest::newRow("en 420") << QStringLiteral("en") << 420 << en;
        QTest::newRow("zh 320") << QStringLiteral("zh") << 320 << zh;
        QTest::newRow("zh 420") << QStringLiteral("zh") << 420 << zh;
    }
    void heldClosedStateShowsWhole() {
        QFETCH(QString, lang);
        QFETCH(int, width);
        QFETCH(QString, held);
        // The kill switch's tunnel drops a second after it is up, and comes back a second later.
        host = std::make_unique<VpnHostProcess>(
            QStringList{"--sim-connect-delay", "100", "--sim-drop-after", "1"});
        QVERIFY(host->start());
        QVERIFY(connectWithTheKillSwitch(lang, QSize(width, 760)));
        QQuickItem *label = item("statusLabel");
        QVERIFY(waitUntil([&] { return label->property("text").toString() == held; }));
        QVERIFY(postedWorkDone());
        savePicture(client.view->window, QStringLiteral("heldClosed-") + QTest::currentDataTag());
        QVERIFY(!label->property("truncated").toBool());
        QVERIFY(label->property("lineCount").toInt() <= 2);
        QVERIFY(label->property("font").value<QFont>().pixelSize() >= kReadableFloor);
        const QRectF windowArea(QPointF(0, 0), client.view->window->size());
        QVERIFY2(windowArea.contains(sceneRect(label)), qPrintable(rectText(sceneRect(label))));
        // Nothing under it is pushed into the rates.
        QVERIFY2(sceneRect(item("autoConnectBox")).bottom() <= sceneRect(item("ratesPanel")).top(),
                 qPrintable(rectText(sceneRect(item("autoConnectBox")))));
    }

    // The side navigation's switches fit the panel in the smallest window and the design size, in
    // both languages: every label and the note under the kill switch show whole (wrapped where the
    // panel is narrow), left of their drawn switch, and every entry ends above the version line.
    void sideNavigationFits_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en 320x560") << QStringLiteral("en") << QSize(320, 560);
        QTest::newRow("en 420x760") << QStringLiteral("en") << QSize(420, 760);
        QTest::newRow("zh 320x560") << QStringLiteral("zh") << QSize(320, 560);
        QTest::newRow("zh 420x760") << QStringLiteral("zh") << QSize(420, 760);
    }
    void sideNavigationFits() {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        QObject *state = connectWithTheKillSwitch(lang, size);
        QVERIFY(state);
        QVERIFY(
            waitUntil([&] { return state->property("status").toString() == QLatin1String("connected"); }));
        QVERIFY(client.click(item("menuButton")));
        QQuickItem *panel = item("connectNav");
        QVERIFY(waitUntil([&] { return panel->x() == 0; }));
        QVERIFY(waitUntil([&] { return item("navKillSwitchNote")->isVisible(); }));
        QVERIFY(postedWorkDone());
        savePicture(client.view->window, QStringLiteral("navigation-") + QTest::currentDataTag());

        const QRectF panelArea = sceneRect(panel);
        const qreal versionTop = sceneRect(item("navVersion")).top();
        for (const char *entry : {"navAutostart", "navKillSwitch", "navAllowLocalNetwork", "navSignOut"}) {
            QVERIFY2(sceneRect(item(QLatin1String(entry))).bottom() <= versionTop, entry);
        }
        for (const char *entry : {"navAutostart", "navKillSwitch", "navAllowLocalNetwork"}) {
            const QString name = QLatin1String(entry);
            const qreal switchLeft = sceneRect(item(name + QStringLiteral("Switch"))).left();
            QVERIFY2(panelArea.contains(sceneRect(item(name + QStringLiteral("Switch")))), entry);
            QStringList texts{name + QStringLiteral("Label")};
            if (name == QLatin1String("navKillSwitch")) {
                texts << name + QStringLiteral("Note");
            }
            for (const QString &textName : texts) {
                QQuickItem *text = item(textName);
                QVERIFY2(text, qPrintable(textName));
                const QRectF drawn = text->mapRectToScene(QRectF(
                    0, 0, text->property("contentWidth").toReal(), text->property("contentHeight").toReal()));
                QVERIFY2(drawn.right() <= switchLeft && drawn.left() >= panelArea.left(),
                         qPrintable(textName + QStringLiteral(" at ") + rectText(drawn)));
                QVERIFY2(!text->property("truncated").toBool(), qPrintable(textName));
                QVERIFY2(text->property("lineCount").toInt() <= 2, qPrintable(textName));
                QVERIFY(text->property("font").value<QFont>().pixelSize() >= kReadableFloor);
            }
        }
    }

    // The words of the translation table on the connect screen show whole in both languages at
    // the default size (420x760) and at the smallest the window allows (320x560): the status line
    // (label and state), the status under the state image, and each record's outcome.
    void tableTextsShowWhole_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("outcomes"); // as the record cells show them
        QTest::addColumn<QString>("connected");
        const QStringList en{"Disconnect", "Network probe", "Connect", "Log in"};
        const QStringList zh{"断开", "网络探测", "连接", "登录"};
        QTest::newRow("en 420x760") << QStringLiteral("en") << QSize(420, 760) << en
                                    << QStringLiteral("Connection succeeded");
        QTest::newRow("zh 420x760") << QStringLiteral("zh") << QSize(420, 760) << zh
                                    << QStringLiteral("连接成功");
        QTest::newRow("en 320x560") << QStringLiteral("en") << QSize(320, 560) << en
                                    << QStringLiteral("Connection succeeded");
        QTest::newRow("zh 320x560") << QStringLiteral("zh") << QSize(320, 560) << zh
                                    << QStringLiteral("连接成功");
    }
    void tableTextsShowWhole() {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, connected);
        const QStringList stored{"断开", "网络探测", "连接", "登录"};
        for (int i = 0; i < stored.size(); ++i) {
            QVERIFY(client.scenario("POST",
                                    QStringLiteral("/scenario/users/%1/%2/records").arg(kTenant, kUser),
                                    {{"time", QStringLiteral("2030-01-0%1T00:00:00Z").arg(i + 2)},
                                     {"osType", "linux"},
                                     {"srcIp", "198.51.100.7"},
                                     {"describe", stored[i]}}));
        }
        QVERIFY(client.startClient(lang));
        QVERIFY(signInThroughForm(client, kTenant, kUser, kPassword));
        client.view->window->resize(size);
        QVERIFY(waitUntil([&] { return client.page()->width() == size.width(); }));
        const auto wholeText = [&](QQuickItem *text) {
            QVERIFY(text);
            QVERIFY2(!text->property("truncated").toBool(),
                     qPrintable(QStringLiteral("%1 \"%2\" is cut")
                                    .arg(text->objectName(), text->property("text").toString())));
        };
        // Every outcome, each in a row of its own, and the rest of those rows (the time first).
        QList<QQuickItem *> cells;
        QVERIFY(waitUntil([&] {
            cells.clear();
            int shownOutcomes = 0;
            for (QQuickItem *cell : findItems(client.page(), QStringLiteral("recordCellText"))) {
                const QString text = cell->property("text").toString();
                shownOutcomes += outcomes.contains(text) ? 1 : 0;
                if (text != kLongAddress) { // an address may be cut: it shows whole under the pointer
                    cells << cell;
                }
            }
            return shownOutcomes >= outcomes.size();
        }));
        for (QQuickItem *cell : cells) {
            wholeText(cell);
        }
        wholeText(item("statusLineLabel"));
        wholeText(item("statusLine"));
        QQuickItem *button = item("connectButton");
        QVERIFY(scrollIntoView(button));
        QVERIFY(client.click(button));
        QVERIFY(waitUntil([&] { return item("statusLabel")->property("text").toString() == connected; }));
        wholeText(item("statusLabel"));
        wholeText(item("statusLineLabel"));
        wholeText(item("statusLine"));
        QVERIFY(scrollIntoView(item("statusLine")));
        savePicture(client.view->window, QStringLiteral("tableTexts-") + QTest::currentDataTag());
    }

    // Texts from the backend with markup in them (a server's name, a record cell), cut and hovered:
    // the tooltip shows them as typed, and the image they name is never asked for (a listener of
    // the test's own on loopback stands where the image would be).
    void tooltipOfBackendMarkupIsPlainText() {
        QTcpServer imageHost;
        QVERIFY(imageHost.listen(QHostAddress::LocalHost));
        int asked = 0;
        connect(&imageHost, &QTcpServer::newConnection, &imageHost, [&] { ++asked; });
        const QString image =
            QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(imageHost.serverPort());
        const QString markedArea = image + QStringLiteral("<b>Frankfurt am Main, Rechenzentrum Nord</b>");
        const QString markedOs = image + QStringLiteral("<b>x</b>");
        QVERIFY(client.scenario("POST", "/scenario/servers", server(markedArea, "marked.example")));
        QVERIFY(client.scenario("POST", QStringLiteral("/scenario/users/%1/%2").arg(kTenant, kUser),
                                {{"servers", QJsonArray{"marked.example"}}}));
        QVERIFY(client.scenario("POST", QStringLiteral("/scenario/users/%1/%2/records").arg(kTenant, kUser),
                                {{"time", "2030-01-02T00:00:00Z"},
                                 {"osType", markedOs},
                                 {"srcIp", "198.51.100.9"},
                                 {"describe", "登录"}}));
        QVERIFY(client.startClient(QStringLiteral("en")));
        QVERIFY(signInThroughForm(client, kTenant, kUser, kPassword));
        QQuickItem *areaText = item("serverPickerText");
        QVERIFY(waitUntil([&] { return areaText->property("text").toString() == markedArea; }));
        QQuickItem *osCell = nullptr;
        QVERIFY(waitUntil([&] { return (osCell = recordCell(markedOs)) != nullptr; }));
        QQuickWindow *window = client.view->window;
        for (QQuickItem *text : {areaText, osCell}) {
            const QString whole = text->property("text").toString();
            QVERIFY(scrollIntoView(text));
            QVERIFY2(text->property("truncated").toBool(), qPrintable(whole + " is not cut"));
            QTest::mouseMove(window, sceneRect(text).center().toPoint());
            QQuickItem *tip = nullptr;
            QVERIFY2(waitUntil([&] { return (tip = popupText(window, whole)) != nullptr; }),
                     qPrintable(whole + " shows no tooltip"));
            QCOMPARE(tip->property("textFormat").toInt(), int(Qt::PlainText));
            // Drawn as typed: the tags take room as text (read as markup, they would take none).
            QVERIFY(QFontMetricsF(tip->property("font").value<QFont>())
                        .horizontalAdvance(QStringLiteral("<img src=")) <=
                    tip->property("contentWidth").toReal());
            QVERIFY(window->grabWindow().width() > 0); // the frame with the tooltip drawn
            QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
            QVERIFY(waitUntil([&] { return !popupShows(window, whole); }));
        }
        QVERIFY(postedWorkDone());
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestReadableTexts)
#include "tst_readableTexts.moc"
