/*
 * Checks the client's bundled pictures without starting the client: each listed resource path has
 * to load as a PNG together with its @2x sibling, the two sizes are compared, and the tray icon is
 * held to a fixed size.
 */
#include <QGuiApplication>
#include <QImage>
#include <QTest>

// Every image the client shows is bundled, with a version at twice the size for HiDPI screens.
class TestClientImages : public QObject {
    Q_OBJECT

private slots:
    void bundledAtOneAndTwoTimesTheSize_data() {
        QTest::addColumn<QString>("path");
        for (const char *name :
             {"icon/app_icon_32", "images/newLogo", "images/connect_bg", "images/connect_head",
              "images/connect_pop", "images/connect_disconnect", "images/connect_connecting",
              "images/connect_connected", "images/connect_up", "images/connect_down", "images/close",
              "images/login_eye_open", "images/login_eye_closed"}) {
            QTest::newRow(name) << QStringLiteral(":/Orbisgate/assets/%1").arg(QLatin1String(name));
        }
    }
    void bundledAtOneAndTwoTimesTheSize() {
        QFETCH(QString, path);
        const QImage normal(path + QStringLiteral(".png"));
        const QImage large(path + QStringLiteral("@2x.png"));
        QVERIFY2(!normal.isNull(), qPrintable(path));
        QVERIFY2(!large.isNull(), qPrintable(path));
        // A 32x32 picture thus needs a 64x64 sibling. The null checks come first because two
        // missing files would both measure 0x0 and pass here.
        QCOMPARE(large.size(), normal.size() * 2);
    }

    void trayIconIsThirtyTwoPixels() {
        QCOMPARE(QImage(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png")).size(), QSize(32, 32));
    }
};

QTEST_MAIN(TestClientImages)
#include "tst_clientImages.moc"
