#include "components/windowFit.h"

#include <QTest>

// The window's first and minimum size against the available area of a screen, in device-independent
// pixels: the design sizes where they fit, each side cut to the area where it does not.
class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void fit_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("minimum");
        // Screens as they are at their scale: 1366x768 at 1, 1920x1080 at 1.5, 1280x900 at 2, each
        // with and without a 40 px panel along the bottom.
        QTest::newRow("1366x768 at 1") << QSize(1366, 768) << QSize(420, 760) << QSize(320, 560);
        QTest::newRow("1366x768 at 1, panel") << QSize(1366, 728) << QSize(420, 728) << QSize(320, 560);
        QTest::newRow("1920x1080 at 1.5") << QSize(1280, 720) << QSize(420, 720) << QSize(320, 560);
        QTest::newRow("1920x1080 at 1.5, panel") << QSize(1280, 693) << QSize(420, 693) << QSize(320, 560);
        QTest::newRow("1280x900 at 2") << QSize(640, 450) << QSize(420, 450) << QSize(320, 450);
        QTest::newRow("1280x900 at 2, panel") << QSize(640, 430) << QSize(420, 430) << QSize(320, 430);
        QTest::newRow("narrower than the minimum") << QSize(300, 1000) << QSize(300, 760) << QSize(300, 560);
        QTest::newRow("exactly the design size") << QSize(420, 760) << QSize(420, 760) << QSize(320, 560);
        QTest::newRow("large screen keeps the design")
            << QSize(2560, 1400) << QSize(420, 760) << QSize(320, 560);
        QTest::newRow("no screen keeps the design") << QSize() << QSize(420, 760) << QSize(320, 560);
    }
    void fit() {
        QFETCH(QSize, available);
        QFETCH(QSize, first);
        QFETCH(QSize, minimum);
        const WindowFit::Sizes sizes =
            WindowFit::fit(WindowFit::kDesignSize, WindowFit::kDesignMinimum, available);
        QCOMPARE(sizes.first, first);
        QCOMPARE(sizes.minimum, minimum);
    }
};

QTEST_GUILESS_MAIN(TestWindowFit)
#include "tst_windowFit.moc"
