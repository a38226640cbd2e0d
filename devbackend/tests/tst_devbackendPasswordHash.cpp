// PBKDF2-HMAC-SHA256 against published vectors, and the stored-hash format.
#include "auth/passwordHash.h"

#include <QTest>

// Checks key derivation against known results, then takes a password through create and verify,
// and last gives verify damaged stored text. Each slot ending in _data fills a table, and Qt Test
// runs the slot of the same name without that ending once per row. The tests share no state, so
// they can run alone or in any order.
class PasswordHashTest : public QObject {
    Q_OBJECT
private slots:
    void derivesPublishedVectors_data();
    void derivesPublishedVectors();
    void verifiesOnlyTheRightPassword();
    void refusesMalformedStoredHashes_data();
    void refusesMalformedStoredHashes();
};

void PasswordHashTest::derivesPublishedVectors_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expectedHex");
    QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1 << 32
                                 << QByteArray(
                                        "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2 << 32
                                  << QByteArray(
                                         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    QTest::newRow("4096 iterations")
        << QByteArray("password") << QByteArray("salt") << 4096 << 32
        << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // SHA-256 gives 32 bytes per block, so a 40-byte key takes the whole first block and 8 bytes
    // of the second. The 32-byte rows never reach that second block.
    QTest::newRow("two blocks")
        << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt")
        << 4096 << 40
        << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

void PasswordHashTest::derivesPublishedVectors() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(int, length);
    QFETCH(QByteArray, expectedHex);
    QCOMPARE(passwordHash::pbkdf2Sha256(password, salt, iterations, length).toHex(), expectedHex);
}

void PasswordHashTest::verifiesOnlyTheRightPassword() {
    const QString stored = passwordHash::create(QStringLiteral("密码-secret"), 1000);
    // The calls to verify below pass no iteration count, so the 1000 has to be carried in the
    // stored text.
    QVERIFY(stored.startsWith(QLatin1String("pbkdf2-sha256$1000$")));
    QVERIFY(!stored.contains(QLatin1String("secret")));
    QVERIFY(passwordHash::verify(QStringLiteral("密码-secret"), stored));
    QVERIFY(!passwordHash::verify(QStringLiteral("密码-Secret"), stored));
    QVERIFY(!passwordHash::verify(QString(), stored));
    // A fresh salt each time: the same password never gives the same stored text.
    QVERIFY(passwordHash::create(QStringLiteral("密码-secret"), 1000) != stored);
}

void PasswordHashTest::refusesMalformedStoredHashes_data() {
    QTest::addColumn<QString>("stored");
    // Each damaged row changes one part of a real hash and leaves the others as they were, so a
    // refusal can be traced to that part.
    const QString good = passwordHash::create(QStringLiteral("pw"), 10);
    const QStringList parts = good.split(QLatin1Char('$'));
    QTest::newRow("empty") << QString();
    QTest::newRow("other scheme") << QStringList{QStringLiteral("md5"), parts[1], parts[2], parts[3]}.join(
        QLatin1Char('$'));
    QTest::newRow("zero iterations") << QStringList{parts[0], QStringLiteral("0"), parts[2], parts[3]}.join(
        QLatin1Char('$'));
    QTest::newRow("huge iterations")
        << QStringList{parts[0], QStringLiteral("999999999"), parts[2], parts[3]}.join(QLatin1Char('$'));
    QTest::newRow("bad base64 salt") << QStringList{parts[0], parts[1], QStringLiteral("!!"), parts[3]}.join(
        QLatin1Char('$'));
    // "AAAA" is valid base64 for three zero bytes, so this row tests the length of the key and not
    // its encoding.
    QTest::newRow("short key") << QStringList{parts[0], parts[1], parts[2], QStringLiteral("AAAA")}.join(
        QLatin1Char('$'));
    QTest::newRow("extra part") << good + QStringLiteral("$x");
}

void PasswordHashTest::refusesMalformedStoredHashes() {
    QFETCH(QString, stored);
    // "pw" is the password the good hash was made from. The "extra part" row, for example, would
    // pass if verify ignored what follows the fourth part.
    QVERIFY(!passwordHash::verify(QStringLiteral("pw"), stored));
}

QTEST_GUILESS_MAIN(PasswordHashTest)
#include "tst_devbackendPasswordHash.moc"
