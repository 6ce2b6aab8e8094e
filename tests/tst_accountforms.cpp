/*
 * Checks the account form functions of AccountForms as pure functions: strings, JSON objects and
 * status numbers go in, and a problem code, a request body or an outcome map comes out. Most
 * checks are tables, where a _data slot fills the rows and the slot of the same name fetches one
 * row and compares one call. An empty string stands for "no problem" in the validators and for
 * "nothing usable" in the message reader. No controller, network or stored state takes part, so
 * the rows do not depend on each other or on their order.
 */
#include "accounts/accountforms.h"

#include <QtTest>

namespace {

// Builds the text by code points, not by QChar units. A code point above U+FFFF takes two QChars,
// so codePoints(200, U'\U0001F600') has a size() of 400. That difference is what lets the length
// rows tell the two ways of counting apart.
QString codePoints(int count, char32_t codePoint)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUcs4(&codePoint, 1);
    return text;
}

// Nests the text as error.message, the place the tests expect server messages to be read from. The
// fixed code BAD appears in no expected value, so a function that passed on the code instead of
// the message would fail.
QJsonObject errorReply(const QString &message)
{
    return QJsonObject { { QStringLiteral("error"),
        QJsonObject { { QStringLiteral("code"), QStringLiteral("BAD") }, { QStringLiteral("message"), message } } } };
}

// Builds the full outcome map for comparison. QJsonObject equality covers the set of keys too, so
// an outcome that leaves out detail, or adds a fourth key, fails even when the detail is empty.
QJsonObject statusMap(bool ok, const QString &code, const QString &detail)
{
    return QJsonObject { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code },
        { QStringLiteral("detail"), detail } };
}

const QString goodEmail = QStringLiteral("dana@example.com");
const QString goodName = QStringLiteral("Dana Levi");
// Has 21 characters, so it passes the minimum of 15 used with it below. Shortening it under 15
// would turn the mismatch rows into password_short rows.
const QString goodPassword = QStringLiteral("correct horse battery");

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a _data slot only to fill
// the table of its namesake. A _data slot whose name no longer matches its test leaves that test
// without rows, and QFETCH then fails.
class TestAccountForms : public QObject
{
    Q_OBJECT

private slots:
    void serverMessage_data();
    void serverMessage();
    void emailProblem_data();
    void emailProblem();
    void nameProblem_data();
    void nameProblem();
    void passwordMinimum_data();
    void passwordMinimum();
    void registrationProblem_data();
    void registrationProblem();
    void registrationRequest();
    void registrationOutcome_data();
    void registrationOutcome();
    void recoveryRequest();
    void recoveryOutcome_data();
    void recoveryOutcome();
};

void TestAccountForms::serverMessage_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("expected");

    QTest::newRow("error message") << errorReply(QStringLiteral("Email already registered"))
                                   << "Email already registered";
    QTest::newRow("no error object") << QJsonObject() << "";
    QTest::newRow("error without message") << QJsonObject { { QStringLiteral("error"), QJsonObject() } } << "";
    // The wrong type must give an empty text, not "5": a number is not converted into a message.
    QTest::newRow("message not a text") << QJsonObject {
        { QStringLiteral("error"), QJsonObject { { QStringLiteral("message"), 5 } } }
    } << "";
    // Here error is a string where an object is expected. The reader has to treat it like a
    // missing object instead of showing "nope".
    QTest::newRow("error as a text") << QJsonObject { { QStringLiteral("error"), QStringLiteral("nope") } } << "";
}

void TestAccountForms::serverMessage()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, expected);
    // QString compares null and empty as equal, so the rows that expect "" accept either form.
    QCOMPARE(AccountForms::serverMessage(reply), expected);
}

void TestAccountForms::emailProblem_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << goodEmail << "";
    QTest::newRow("spaces around are trimmed") << "  dana@example.com  "
                                               << "";
    QTest::newRow("no domain dot needed") << "dana@localhost"
                                          << "";
    // The longest address accepted: 250 letters plus the 4 characters of "@b.c" make 254. The next
    // row has 251 + 4 = 255 and is refused, which fixes the limit from both sides.
    QTest::newRow("254 characters") << QString(250, QLatin1Char('a')) + QStringLiteral("@b.c") << "";
    QTest::newRow("255 characters") << QString(251, QLatin1Char('a')) + QStringLiteral("@b.c") << "email";
    QTest::newRow("empty") << ""
                           << "email";
    QTest::newRow("spaces only") << "   "
                                 << "email";
    QTest::newRow("no at sign") << "dana.example.com"
                                << "email";
    QTest::newRow("two at signs") << "dana@@example.com"
                                  << "email";
    // The signs are apart here, so looking for "@@" alone would not be enough to refuse a second
    // at sign.
    QTest::newRow("two separate at signs") << "da@na@example.com"
                                           << "email";
    QTest::newRow("space inside") << "dana levi@example.com"
                                  << "email";
    QTest::newRow("tab inside") << "dana\t@example.com"
                                << "email";
    QTest::newRow("line feed inside") << "dana@exa\nmple.com"
                                      << "email";
    QTest::newRow("nothing before at") << "@example.com"
                                       << "email";
    QTest::newRow("nothing after at") << "dana@"
                                      << "email";
}

void TestAccountForms::emailProblem()
{
    QFETCH(QString, email);
    QFETCH(QString, expected);
    QCOMPARE(AccountForms::emailProblem(email), expected);
}

void TestAccountForms::nameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << goodName << "";
    QTest::newRow("Hebrew") << QStringLiteral("דנה לוי") << "";
    QTest::newRow("spaces around are trimmed") << "  Dana  "
                                               << "";
    // Trimming comes before the check for control characters: a tab at the edge disappears, while
    // the same tab between two words is refused in a row below.
    QTest::newRow("tab at the edge is trimmed away") << "\tDana"
                                                     << "";
    QTest::newRow("200 code points") << codePoints(200, U'a') << "";
    QTest::newRow("201 code points") << codePoints(201, U'a') << "name";
    // 200 emoji are 400 QChars. A limit measured with QString::size() would refuse this row, so
    // the limit of 200 has to count code points.
    QTest::newRow("200 code points outside the BMP") << codePoints(200, U'\U0001F600') << "";
    QTest::newRow("201 code points outside the BMP") << codePoints(201, U'\U0001F600') << "name";
    QTest::newRow("empty") << ""
                           << "name";
    QTest::newRow("spaces only") << "    "
                                 << "name";
    QTest::newRow("tab inside") << "Dana\tLevi"
                                << "name";
    QTest::newRow("line feed inside") << "Dana\nLevi"
                                      << "name";
    QTest::newRow("carriage return inside") << "Dana\rLevi"
                                            << "name";
    // The text is joined from parts because a plain char literal with a NUL would be cut at the
    // NUL on its way into a QString, leaving just "Dana", which is a valid name.
    QTest::newRow("NUL inside") << QStringLiteral("Dana") + QChar(0) + QStringLiteral("Levi") << "name";
}

void TestAccountForms::nameProblem()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(AccountForms::nameProblem(name), expected);
}

void TestAccountForms::passwordMinimum_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<int>("expected");

    const QString key = QStringLiteral("password_minimum_characters");
    // 15 serves as both the default and the floor. The server can raise the minimum, as 20 does,
    // but cannot lower it, as 10 and -3 show.
    QTest::newRow("absent") << QJsonObject() << 15;
    QTest::newRow("lower than 15 is raised") << QJsonObject { { key, 10 } } << 15;
    QTest::newRow("exactly 15") << QJsonObject { { key, 15 } } << 15;
    QTest::newRow("higher") << QJsonObject { { key, 20 } } << 20;
    QTest::newRow("negative") << QJsonObject { { key, -3 } } << 15;
    // A fraction is not rounded or cut to 20. It counts as unusable and falls back to 15, as the
    // text "20" and null do.
    QTest::newRow("fraction") << QJsonObject { { key, 20.5 } } << 15;
    QTest::newRow("text") << QJsonObject { { key, QStringLiteral("20") } } << 15;
    QTest::newRow("null") << QJsonObject { { key, QJsonValue() } } << 15;
}

void TestAccountForms::passwordMinimum()
{
    QFETCH(QJsonObject, options);
    QFETCH(int, expected);
    QCOMPARE(AccountForms::passwordMinimum(options), expected);
}

void TestAccountForms::registrationProblem_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("expected");

    const QString fifteen(15, QLatin1Char('p'));
    const QString fourteen(14, QLatin1Char('p'));
    const QString twoByte513 = codePoints(513, U'\u00E9'); // 1,026 bytes
    const QString twoByte512 = codePoints(512, U'\u00E9'); // 1,024 bytes

    QTest::newRow("complete") << goodEmail << goodName << goodPassword << goodPassword << 15 << "";
    QTest::newRow("15 with server minimum 10") << goodEmail << goodName << fifteen << fifteen << 10 << "";
    // The server's minimum of 10 would allow 14 characters, but the floor of 15 applies inside
    // registrationProblem as well, even when the caller passes a lower minimum.
    QTest::newRow("14 with server minimum 10")
        << goodEmail << goodName << fourteen << fourteen << 10 << "password_short";
    QTest::newRow("15 with server minimum 20") << goodEmail << goodName << fifteen << fifteen << 20 << "password_short";
    QTest::newRow("15 emoji count as 15")
        << goodEmail << goodName << codePoints(15, U'\U0001F511') << codePoints(15, U'\U0001F511') << 15 << "";
    // The upper limit is in UTF-8 bytes. 512 letters of 2 bytes give 1,024 and pass; 513 give
    // 1,026 and fail, although 513 characters would be far below a limit of 1,024 characters.
    QTest::newRow("1,024 bytes") << goodEmail << goodName << twoByte512 << twoByte512 << 15 << "";
    QTest::newRow("1,026 bytes") << goodEmail << goodName << twoByte513 << twoByte513 << 15 << "password_long";
    QTest::newRow("mismatch") << goodEmail << goodName << goodPassword << goodPassword + QLatin1Char('!') << 15
                              << "password_mismatch";
    QTest::newRow("mismatch in letter case")
        << goodEmail << goodName << goodPassword << goodPassword.toUpper() << 15 << "password_mismatch";
    // The two fields differ only by the space at the end. If passwords were trimmed like the email
    // and the name, they would match and the mistake would go unnoticed.
    QTest::newRow("password not trimmed")
        << goodEmail << goodName << goodPassword + QLatin1Char(' ') << goodPassword << 15 << "password_mismatch";
    // The first problem wins.
    QTest::newRow("email before name") << "bad"
                                       << ""
                                       << "x"
                                       << "y" << 15 << "email";
    // The name is empty, the password is short and the two passwords differ, yet just the name is
    // reported. These rows fix the order as email, name, length, then mismatch.
    QTest::newRow("name before password") << goodEmail << ""
                                          << "x"
                                          << "y" << 15 << "name";
    QTest::newRow("short before mismatch") << goodEmail << goodName << "x"
                                           << "y" << 15 << "password_short";
    QTest::newRow("long before mismatch") << goodEmail << goodName << twoByte513 << "y" << 15 << "password_long";
}

void TestAccountForms::registrationProblem()
{
    QFETCH(QString, email);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(int, minimum);
    QFETCH(QString, expected);
    QCOMPARE(AccountForms::registrationProblem(email, name, password, confirm, minimum), expected);
}

// The email and the name are sent trimmed, but the password keeps its outer spaces, since they are
// part of what the user chose.
void TestAccountForms::registrationRequest()
{
    const QJsonObject body = AccountForms::registrationRequest(
        QStringLiteral(" dana@example.com "), QStringLiteral("  Dana  "), QStringLiteral(" secret with spaces "));
    QCOMPARE(body.value(QStringLiteral("email")), QJsonValue(QStringLiteral("dana@example.com")));
    QCOMPARE(body.value(QStringLiteral("display_name")), QJsonValue(QStringLiteral("Dana")));
    // QVERIFY2 prints this message alone on failure, where QCOMPARE would print both values and
    // with them the password.
    QVERIFY2(body.value(QStringLiteral("password")) == QJsonValue(QStringLiteral(" secret with spaces ")),
        "the password was not sent as typed");
    // With three keys in all, nothing else goes along in the body, such as a copy of the
    // confirmation field.
    QCOMPARE(body.size(), 3);
}

void TestAccountForms::registrationOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QJsonObject>("expected");

    // A complete answer that counts as success. The copies below each change a single field, so a
    // row that fails points to that field; QJsonObject copies are independent and leave this one
    // unchanged.
    const QJsonObject created { { QStringLiteral("id"), QStringLiteral("u1") },
        { QStringLiteral("sign_in_required"), true },
        { QStringLiteral("email_verification_delivery"), QStringLiteral("queued") } };
    QJsonObject noMail = created;
    noMail.insert(QStringLiteral("email_verification_delivery"), QStringLiteral("disabled"));
    QJsonObject noDelivery = created;
    noDelivery.remove(QStringLiteral("email_verification_delivery"));
    QJsonObject noSignIn = created;
    noSignIn.remove(QStringLiteral("sign_in_required"));
    QJsonObject signInText = created;
    signInText.insert(QStringLiteral("sign_in_required"), QStringLiteral("true"));
    QJsonObject emptyId = created;
    emptyId.insert(QStringLiteral("id"), QString());
    QJsonObject numericId = created;
    numericId.insert(QStringLiteral("id"), 7);

    QTest::newRow("201 mail queued") << 201 << created << statusMap(true, "registered_verify", "");
    QTest::newRow("201 mail not queued") << 201 << noMail << statusMap(true, "registered_no_mail", "");
    // A missing delivery field still counts as a successful registration, but without the promise
    // of a mail. Only "queued" among these rows leads to registered_verify.
    QTest::newRow("201 delivery absent") << 201 << noDelivery << statusMap(true, "registered_no_mail", "");
    // Status 201 alone is not trusted as success. Without a true boolean sign_in_required and a
    // non-empty text id the outcome is a server failure, and the detail names the status because
    // the reply has no error message.
    QTest::newRow("201 without sign_in_required") << 201 << QJsonObject() << statusMap(false, "server", "HTTP 201");
    QTest::newRow("201 sign_in_required absent, id present")
        << 201 << noSignIn << statusMap(false, "server", "HTTP 201");
    QTest::newRow("201 sign_in_required as text") << 201 << signInText << statusMap(false, "server", "HTTP 201");
    QTest::newRow("201 empty id") << 201 << emptyId << statusMap(false, "server", "HTTP 201");
    QTest::newRow("201 numeric id") << 201 << numericId << statusMap(false, "server", "HTTP 201");
    QTest::newRow("200 is not a creation") << 200 << created << statusMap(false, "server", "HTTP 200");
    // Status 0 means that no HTTP answer came. It gives the code network and no "HTTP 0" detail.
    QTest::newRow("0 no answer") << 0 << QJsonObject() << statusMap(false, "network", "");
    QTest::newRow("409 with message") << 409 << errorReply(QStringLiteral("Email already registered"))
                                      << statusMap(false, "server", "Email already registered");
    QTest::newRow("500 without message") << 500 << QJsonObject() << statusMap(false, "server", "HTTP 500");
}

void TestAccountForms::registrationOutcome()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(QJsonObject, expected);
    QCOMPARE(AccountForms::registrationOutcome(status, reply), expected);
}

void TestAccountForms::recoveryRequest()
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The line feed at the end of the input is trimmed together with the spaces.
    QCOMPARE(AccountForms::recoveryRequest(QStringLiteral("  dana@example.com\n")),
        (QJsonObject { { QStringLiteral("email"), QStringLiteral("dana@example.com") } }));
}

void TestAccountForms::recoveryOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject accepted { { QStringLiteral("message"),
        QStringLiteral("If the address exists, a mail is on its way.") } };
    QTest::newRow("202 with message") << 202 << accepted
                                      << statusMap(true, "recovery_requested",
                                             "If the address exists, a mail is on its way.");
    QTest::newRow("202 without message") << 202 << QJsonObject() << statusMap(true, "recovery_requested", "");
    // The reply has a message at its top level, but a failure takes its detail from error.message.
    // The message is therefore ignored and the detail is "HTTP 200".
    QTest::newRow("200 is not acceptance") << 200 << accepted << statusMap(false, "server", "HTTP 200");
    QTest::newRow("0 no answer") << 0 << QJsonObject() << statusMap(false, "network", "");
    // The code depends on the status and the detail on the reply: status 0 stays network even when
    // an error text is there, and that text is still passed on.
    QTest::newRow("0 with a message") << 0 << errorReply(QStringLiteral("offline"))
                                      << statusMap(false, "network", "offline");
    QTest::newRow("429 with message") << 429 << errorReply(QStringLiteral("Too many requests"))
                                      << statusMap(false, "server", "Too many requests");
    QTest::newRow("503 without message") << 503 << QJsonObject() << statusMap(false, "server", "HTTP 503");
}

void TestAccountForms::recoveryOutcome()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(QJsonObject, expected);
    QCOMPARE(AccountForms::recoveryOutcome(status, reply), expected);
}

// Creates a QCoreApplication without a GUI, which is enough for these functions. The moc include
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAccountForms)
#include "tst_accountforms.moc"
