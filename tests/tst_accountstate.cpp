// Session transitions over the durable state. Tokens here are made-up test values, and still no
// comparison prints one: token checks go through QVERIFY2 with a fixed description.
#include "accounts/accountstate.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Lower-case UUID that contains hex letters, so toUpper() gives a different text for the same id.
// The letter-case rows depend on that difference. It owns the data in signedInState().
const QString ownerId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
// A well-formed id too, so rows that use it are refused for belonging to another account and not
// for their format.
const QString otherId = QStringLiteral("9b2d1c7e-1111-4a2b-8c3d-000000000002");
// The old and new session ids differ, so a check on auth.session_id shows whether a transition
// really replaced the stored session.
const QString oldSessionId = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const QString newSessionId = QStringLiteral("12345678-9abc-4def-8123-456789abcdef");

// Builds a token by length alone, which lets the boundary rows ask for exactly 31, 32, 4096 or
// 4097 characters. The default fill is a plain visible letter, so length is then the single thing
// under test.
QString tokenOf(int length, QChar fill = QLatin1Char('t'))
{
    return QString(length, fill);
}

// A token of 41 characters with `c` in the middle.
QString tokenWith(QChar c)
{
    // 20 + 1 + 20 gives 41 characters, inside the accepted 32 to 4096. A refusal can therefore
    // come only from the character in the middle.
    return tokenOf(20) + c + tokenOf(20);
}

// Both tokens have accepted lengths (48 and 64) but differ in length and letter, so keeping the
// old one after a sign-in or renewal can't pass as storing the new one.
const QString oldToken = tokenOf(48, QLatin1Char('o'));
const QString newToken = tokenOf(64, QLatin1Char('n'));

// Takes QJsonValue instead of QString so that rows can pass wrong types. An Undefined value leaves
// its key out of the object, because QJsonObject treats inserting Undefined as removal; the
// "missing" rows build their replies that way.
QJsonObject sessionReply(const QJsonValue &userId, const QJsonValue &sessionId, const QJsonValue &token)
{
    return QJsonObject { { QStringLiteral("session"),
                             QJsonObject {
                                 { QStringLiteral("user_id"), userId }, { QStringLiteral("id"), sessionId } } },
        { QStringLiteral("session_token"), token } };
}

// The owner's new session carrying `token`.
QJsonObject tokenReply(const QJsonValue &token)
{
    return sessionReply(ownerId, newSessionId, token);
}

// The smallest queue that counts as pending work. Rows pass it where a transition must be blocked
// by, or must preserve, unsent changes.
QJsonArray oneChange()
{
    return QJsonArray { QJsonObject { { QStringLiteral("mutation_id"), QStringLiteral("m1") },
        { QStringLiteral("operation"), QStringLiteral("timer.start") } } };
}

// A signed-in state with local work and every key a durable state may carry.
QJsonObject signedInState(const QJsonArray &queue = QJsonArray())
{
    // Holds eleven keys: the eight in eightKeys plus recovery_history, norvel_native_pending and
    // first_workspace_request. The three extras show whether a transition rebuilds the state or
    // edits it. auth.user_id and me.id name the same account, which retainedUser() needs in order
    // to return an owner. The queue is empty unless the caller passes one.
    return QJsonObject {
        { QStringLiteral("auth"),
            QJsonObject { { QStringLiteral("user_id"), ownerId }, { QStringLiteral("session_id"), oldSessionId },
                { QStringLiteral("token"), oldToken } } },
        { QStringLiteral("signed_out"), false },
        { QStringLiteral("me"),
            QJsonObject { { QStringLiteral("id"), ownerId },
                { QStringLiteral("email"), QStringLiteral("dana@example.com") },
                { QStringLiteral("timezone"), QStringLiteral("Europe/Paris") } } },
        { QStringLiteral("workspaces"), QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("w1") } } } },
        { QStringLiteral("workspace"), QStringLiteral("w1") },
        { QStringLiteral("snapshot"), QJsonObject { { QStringLiteral("time_entries"), QJsonArray() } } },
        { QStringLiteral("timer"), QJsonObject { { QStringLiteral("id"), QStringLiteral("e1") } } },
        { QStringLiteral("queue"), queue },
        { QStringLiteral("recovery_history"),
            QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("r1") } } } },
        { QStringLiteral("norvel_native_pending"),
            QJsonObject { { QStringLiteral("request_id"), QStringLiteral("q1") } } },
        { QStringLiteral("first_workspace_request"), QJsonObject { { QStringLiteral("key"), QStringLiteral("k1") } } },
    };
}

// Empties auth and raises the flag but leaves me, the workspaces and the rest in place. me.id is
// then the one remaining hint of who owns the local work, which the identityAccepted rows for a
// signed-out state rely on.
QJsonObject signedOutState()
{
    QJsonObject state = signedInState();
    state.insert(QStringLiteral("auth"), QJsonObject());
    state.insert(QStringLiteral("signed_out"), true);
    return state;
}

// Records what reaches the Vault and answers as told.
struct SaveRecorder
{
    // What the callback returns. Set it to false before the transition runs to simulate a failed
    // save.
    bool answer = true;
    // Lets a test tell a refusal made before the save (0 calls) from a save that was tried and
    // failed (1 call).
    int calls = 0;
    // Last state handed over, recorded even when the answer is false. After a success it must
    // equal the state the caller ends up with.
    QJsonObject saved;

    AccountState::SaveCallback callback()
    {
        // The lambda captures this, so the recorder must outlive the callback. A callback taken
        // from a recorder keeps writing to that same object, even if the recorder is copied later.
        return [this](const QJsonObject &state) {
            ++calls;
            saved = state;
            return answer;
        };
    }
};

// Sorting makes the result comparable as a plain list, so a mismatch shows an extra, missing or
// misspelt key and never a mere difference in order.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Compared directly with the output of sortedKeys(), so the names must stay in alphabetical order
// here. A key added at the end instead of in its sorted place would fail both tests that use this
// list.
const QStringList eightKeys { QStringLiteral("auth"), QStringLiteral("me"), QStringLiteral("queue"),
    QStringLiteral("signed_out"), QStringLiteral("snapshot"), QStringLiteral("timer"), QStringLiteral("workspace"),
    QStringLiteral("workspaces") };

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Every test builds its own state and
// recorder, so nothing carries over from one row to the next and the order of slots doesn't
// matter.
class TestAccountState : public QObject
{
    Q_OBJECT

private slots:
    void validIdentifier_data();
    void validIdentifier();
    void headerSafeToken_data();
    void headerSafeToken();
    void revocationAllowed_data();
    void revocationAllowed();
    void sameUserId_data();
    void sameUserId();
    void identityAccepted_data();
    void identityAccepted();
    void transportAllowed_data();
    void transportAllowed();
    void retainedUser_data();
    void retainedUser();
    void login_data();
    void login();
    // Has no _data partner and so runs once. The row-driven login() test checks results and
    // refusals, while this one checks the full shape of the state that is built.
    void loginBuildsExactlyEightKeys();
    void reauthenticate_data();
    void reauthenticate();
    void reauthenticateKeepsEverythingElse();
    void logout_data();
    void logout();
    void logoutBuildsExactlyEightKeys();
    void logoutConfirmed_data();
    void logoutConfirmed();
    void missingSaveCallbackIsAFailedSave();
};

void TestAccountState::validIdentifier_data()
{
    // Column names and types must match the QFETCH calls in the test exactly. Qt Test looks
    // columns up by name at run time and aborts on a type mismatch, so the compiler won't catch a
    // slip here.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("expected");

    QTest::newRow("lower case") << QJsonValue(ownerId) << true;
    QTest::newRow("upper case") << QJsonValue(ownerId.toUpper()) << true;
    QTest::newRow("mixed case") << QJsonValue(QStringLiteral("3F2504e0-4f89-41D3-9a0c-0305E82c3301")) << true;
    // A regular expression that ends in $ also matches just before a final line feed. This row
    // fails if the check is ever written that way instead of matching the whole text.
    QTest::newRow("trailing line feed") << QJsonValue(ownerId + QLatin1Char('\n')) << false;
    QTest::newRow("trailing carriage return and line feed") << QJsonValue(ownerId + QStringLiteral("\r\n")) << false;
    QTest::newRow("leading line feed") << QJsonValue(QLatin1Char('\n') + ownerId) << false;
    QTest::newRow("leading space") << QJsonValue(QLatin1Char(' ') + ownerId) << false;
    QTest::newRow("braces") << QJsonValue(QLatin1Char('{') + ownerId + QLatin1Char('}')) << false;
    // The first 36 characters are a valid id, so this row catches a check that accepts a valid
    // prefix and ignores what follows.
    QTest::newRow("path characters appended") << QJsonValue(ownerId + QStringLiteral("/../x")) << false;
    // remove() changes the string it is called on, so it works on a temporary copy and leaves the
    // shared constant alone.
    QTest::newRow("no dashes") << QJsonValue(QString(ownerId).remove(QLatin1Char('-'))) << false;
    QTest::newRow("non hex letter") << QJsonValue(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c330g")) << false;
    // The last group has 11 digits instead of 12. Together with the row before it, this separates
    // a wrong length from a wrong character.
    QTest::newRow("last group too short") << QJsonValue(QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c330")) << false;
    QTest::newRow("empty") << QJsonValue(QString()) << false;
    // Values that aren't JSON text must give false rather than be converted to text first.
    QTest::newRow("number") << QJsonValue(42) << false;
    QTest::newRow("null") << QJsonValue() << false;
}

void TestAccountState::validIdentifier()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, expected);
    QCOMPARE(AccountState::validIdentifier(value), expected);
}

void TestAccountState::headerSafeToken_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("expected");

    // Four rows pin both ends of the length range: 31 is refused, 32 and 4096 are accepted, 4097
    // is refused. An off-by-one error at either limit fails exactly one of them.
    QTest::newRow("31 characters") << QJsonValue(tokenOf(31)) << false;
    QTest::newRow("32 characters") << QJsonValue(tokenOf(32)) << true;
    QTest::newRow("4,096 characters") << QJsonValue(tokenOf(4096)) << true;
    QTest::newRow("4,097 characters") << QJsonValue(tokenOf(4097)) << false;
    // Holds the 94 characters from '!' (0x21) to '~' (0x7E). The length is within range, so a
    // refusal would mean that some visible character is wrongly excluded.
    QTest::newRow("every visible ASCII character")
        << QJsonValue(QStringLiteral("!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"))
        << true;
    // From here to the Hebrew letter the length stays at 41 and only the middle character changes.
    // The control characters are listed one by one because whitespace classes and trimming
    // functions don't all cover the same set.
    QTest::newRow("space") << QJsonValue(tokenWith(QLatin1Char(' '))) << false;
    QTest::newRow("tab") << QJsonValue(tokenWith(QLatin1Char('\t'))) << false;
    QTest::newRow("line feed") << QJsonValue(tokenWith(QLatin1Char('\n'))) << false;
    QTest::newRow("carriage return") << QJsonValue(tokenWith(QLatin1Char('\r'))) << false;
    QTest::newRow("vertical tab") << QJsonValue(tokenWith(QLatin1Char('\v'))) << false;
    QTest::newRow("form feed") << QJsonValue(tokenWith(QLatin1Char('\f'))) << false;
    // QString stores its length separately, so the zero character doesn't end the text and the
    // token still has 41 characters.
    QTest::newRow("NUL") << QJsonValue(tokenWith(QChar(0))) << false;
    // 0x7F sits directly after '~', the last accepted character, so this row pins the upper edge
    // of the range.
    QTest::newRow("DEL") << QJsonValue(tokenWith(QChar(0x7F))) << false;
    // This row and the two after it lie outside ASCII. A check based on isPrint() or isLetter()
    // would accept the letters, since those functions follow Unicode.
    QTest::newRow("Latin-1 letter") << QJsonValue(tokenWith(QChar(0xE9))) << false;
    QTest::newRow("non-breaking space") << QJsonValue(tokenWith(QChar(0xA0))) << false;
    QTest::newRow("Hebrew letter") << QJsonValue(tokenWith(QChar(0x05D0))) << false;
    // 40 + 1 gives 41 characters, so the length is fine and the final line feed alone must cause
    // the refusal.
    QTest::newRow("trailing line feed") << QJsonValue(tokenOf(40) + QLatin1Char('\n')) << false;
    QTest::newRow("empty") << QJsonValue(QString()) << false;
    QTest::newRow("number") << QJsonValue(12345678) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestAccountState::headerSafeToken()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, expected);
    QCOMPARE(AccountState::headerSafeToken(value), expected);
}

void TestAccountState::revocationAllowed_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("expected");

    // Both halves of the pair must pass. Each refused row below spoils one half and keeps the
    // other valid, so a check that looked at just one of them would fail.
    QTest::newRow("valid pair") << newSessionId << newToken << true;
    QTest::newRow("upper-case session id") << newSessionId.toUpper() << newToken << true;
    QTest::newRow("session id with trailing line feed") << newSessionId + QLatin1Char('\n') << newToken << false;
    // Valid id first, extra text after it: the id must be accepted as a whole or not at all. The
    // query row below tests the same rule with another separator.
    QTest::newRow("session id with a path") << newSessionId + QStringLiteral("/../../me") << newToken << false;
    QTest::newRow("session id with a query") << newSessionId + QStringLiteral("?x=1") << newToken << false;
    QTest::newRow("empty session id") << QString() << newToken << false;
    QTest::newRow("empty token") << newSessionId << QString() << false;
    // 40 + 2 + 9 gives 51 characters, an accepted length, so the carriage return, line feed and
    // space are what must be refused.
    QTest::newRow("token with header break") << newSessionId << tokenOf(40) + QStringLiteral("\r\nX-Evil: 1") << false;
    QTest::newRow("short token") << newSessionId << tokenOf(31) << false;
}

void TestAccountState::revocationAllowed()
{
    QFETCH(QString, sessionId);
    QFETCH(QString, token);
    QFETCH(bool, expected);
    QCOMPARE(AccountState::revocationAllowed(sessionId, token), expected);
}

void TestAccountState::sameUserId_data()
{
    QTest::addColumn<QJsonValue>("a");
    QTest::addColumn<QJsonValue>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same text") << QJsonValue(ownerId) << QJsonValue(ownerId) << true;
    // User ids count as the same account regardless of letter case, which is why later rows mix
    // upper-case and lower-case forms of one id.
    QTest::newRow("letter case differs") << QJsonValue(ownerId) << QJsonValue(ownerId.toUpper()) << true;
    QTest::newRow("other account") << QJsonValue(ownerId) << QJsonValue(otherId) << false;
    // The text "7" and the number 7 are different values; no conversion may make them equal. The
    // next row shows that two equal numbers do match, so the comparison isn't limited to text.
    QTest::newRow("text against number") << QJsonValue(QStringLiteral("7")) << QJsonValue(7) << false;
    QTest::newRow("equal numbers") << QJsonValue(7) << QJsonValue(7) << true;
    QTest::newRow("text against absent") << QJsonValue(ownerId) << QJsonValue(QJsonValue::Undefined) << false;
    // Two empty-looking values of different kinds must not count as the same user, or a state with
    // no identity could match a reply with none.
    QTest::newRow("null against absent") << QJsonValue() << QJsonValue(QJsonValue::Undefined) << false;
}

void TestAccountState::sameUserId()
{
    QFETCH(QJsonValue, a);
    QFETCH(QJsonValue, b);
    QFETCH(bool, expected);
    QCOMPARE(AccountState::sameUserId(a, b), expected);
    // The same pair in reverse order must give the same answer, so callers needn't care which
    // argument is the stored id and which is the received one.
    QCOMPARE(AccountState::sameUserId(b, a), expected);
}

void TestAccountState::identityAccepted_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QJsonValue>("replyId");
    QTest::addColumn<bool>("expected");

    // Signed in but with me still empty. auth.user_id is then the only id the reply can be checked
    // against.
    QJsonObject signedInNoIdentity = signedInState();
    signedInNoIdentity.insert(QStringLiteral("me"), QJsonObject());
    QJsonObject anonymous = signedOutState();
    // auth is empty here, so the owner of the queued change can be known only from me.id, which is
    // still ownerId.
    QJsonObject anonymousWithWork = signedOutState();
    anonymousWithWork.insert(QStringLiteral("queue"), oneChange());
    // Raises auth.user_id to upper case and leaves me.id in lower case, so a lower-case reply
    // passes only if the comparison with the session's user ignores case.
    QJsonObject signedInUpper = signedInState(oneChange());
    signedInUpper.insert(QStringLiteral("auth"),
        QJsonObject { { QStringLiteral("user_id"), ownerId.toUpper() }, { QStringLiteral("session_id"), oldSessionId },
            { QStringLiteral("token"), oldToken } });

    QTest::newRow("signed in, session's user, no work") << signedInState() << QJsonValue(ownerId) << true;
    QTest::newRow("signed in, session's user, work of the same account")
        << signedInState(oneChange()) << QJsonValue(ownerId) << true;
    QTest::newRow("signed in, session's user in other case, with work")
        << signedInState(oneChange()) << QJsonValue(ownerId.toUpper()) << true;
    QTest::newRow("signed in, stored ids upper case, reply lower case, with work")
        << signedInUpper << QJsonValue(ownerId) << true;
    // While signed in, another user is refused even with an empty queue. Compare the signed-out
    // row without work, where any user is accepted.
    QTest::newRow("signed in, other user, no work") << signedInState() << QJsonValue(otherId) << false;
    QTest::newRow("signed in, other user, with work") << signedInState(oneChange()) << QJsonValue(otherId) << false;
    QTest::newRow("signed in, first identity after sign-in") << signedInNoIdentity << QJsonValue(ownerId) << true;
    QTest::newRow("signed in, reply without id") << signedInState() << QJsonValue(QJsonValue::Undefined) << false;
    // me.id is still ownerId here, yet otherId is accepted: with neither a session nor queued work
    // there is nothing that could be reassigned to the wrong account.
    QTest::newRow("not signed in, no work, any user") << anonymous << QJsonValue(otherId) << true;
    QTest::newRow("not signed in, work, same user") << anonymousWithWork << QJsonValue(ownerId) << true;
    QTest::newRow("not signed in, work, same user other case")
        << anonymousWithWork << QJsonValue(ownerId.toUpper()) << true;
    QTest::newRow("not signed in, work, other user") << anonymousWithWork << QJsonValue(otherId) << false;
}

void TestAccountState::identityAccepted()
{
    QFETCH(QJsonObject, state);
    QFETCH(QJsonValue, replyId);
    QFETCH(bool, expected);

    // The reply carries an email either way, so the row without an id tests a missing id and not
    // an empty reply.
    QJsonObject reply { { QStringLiteral("email"), QStringLiteral("dana@example.com") } };
    if (!replyId.isUndefined())
        reply.insert(QStringLiteral("id"), replyId);
    // Starts with a leftover text so that a success has to clear it. With an empty start, a
    // function that never touched the message on success would pass unnoticed.
    QString problem = QStringLiteral("stale");
    QCOMPARE(AccountState::identityAccepted(state, reply, &problem), expected);
    // All refusals share one message, so the expected text follows from the expected result and
    // needs no column of its own.
    QCOMPARE(problem, expected ? QString() : QStringLiteral("Account changed; pending work was not reassigned"));
}

void TestAccountState::transportAllowed_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("expected");

    // Qt Test turns a plain character literal into a QString for the column, so these rows need no
    // QStringLiteral.
    QTest::newRow("https") << "https://api.example.com" << true;
    QTest::newRow("https with port") << "https://api.example.com:8443" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http loopback elsewhere in 127/8") << "http://127.1.2.3" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:3000" << true;
    QTest::newRow("http localhost") << "http://localhost:8080" << true;
    // Private network addresses are still other machines, so plain http to them is refused just as
    // it is for a public host. The next two rows cover the other private ranges.
    QTest::newRow("http private 10/8") << "http://10.1.2.3" << false;
    QTest::newRow("http private 172.16/12") << "http://172.16.0.1" << false;
    QTest::newRow("http private 192.168/16") << "http://192.168.1.5:8080" << false;
    QTest::newRow("http public") << "http://api.example.com" << false;
    QTest::newRow("ftp") << "ftp://api.example.com" << false;
    QTest::newRow("user info") << "https://u:p@api.example.com" << false;
    // The user name is empty but the '@' is there. Testing only whether the user name is empty
    // would let this through; the same idea applies to the bare '?' and '#' rows.
    QTest::newRow("empty user info") << "https://@api.example.com" << false;
    QTest::newRow("query") << "https://api.example.com?a=1" << false;
    QTest::newRow("bare query mark") << "https://api.example.com?" << false;
    QTest::newRow("fragment") << "https://api.example.com#x" << false;
    QTest::newRow("bare fragment mark") << "https://api.example.com#" << false;
    // The space makes the host name invalid. Such a text must be refused and not silently repaired
    // into some other address.
    QTest::newRow("invalid") << "https://api.exa mple.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAccountState::transportAllowed()
{
    QFETCH(QString, server);
    QFETCH(bool, expected);
    QCOMPARE(AccountState::transportAllowed(server), expected);
}

void TestAccountState::retainedUser_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QString>("expected"); // empty: refused

    // Every other state in this function is a copy of this one with a single part changed, so each
    // refusal points to one cause. The copies are independent: changing one leaves this one as it
    // was.
    const QJsonObject good = signedInState(oneChange());
    QJsonObject noSignedOut = good;
    noSignedOut.remove(QStringLiteral("signed_out"));
    QJsonObject signedOutText = good;
    signedOutText.insert(QStringLiteral("signed_out"), QStringLiteral("false"));
    QJsonObject signedOut = good;
    signedOut.insert(QStringLiteral("signed_out"), true);
    QJsonObject queueObject = good;
    queueObject.insert(QStringLiteral("queue"), QJsonObject());
    QJsonObject queueAbsent = good;
    queueAbsent.remove(QStringLiteral("queue"));
    QJsonObject meUpper = good;
    // value().toObject() returns a copy, so a changed me has to be inserted back into the state.
    // The variable is reused for the three variants below, which works because each of them
    // overwrites the id before inserting.
    QJsonObject me = meUpper.value(QStringLiteral("me")).toObject();
    me.insert(QStringLiteral("id"), ownerId.toUpper());
    meUpper.insert(QStringLiteral("me"), me);
    QJsonObject meOther = good;
    me.insert(QStringLiteral("id"), otherId);
    meOther.insert(QStringLiteral("me"), me);
    QJsonObject meInvalid = good;
    me.insert(QStringLiteral("id"), ownerId + QLatin1Char('\n'));
    meInvalid.insert(QStringLiteral("me"), me);
    QJsonObject noAuth = good;
    noAuth.insert(QStringLiteral("auth"), QJsonObject());
    QJsonObject noMe = good;
    noMe.insert(QStringLiteral("me"), QJsonObject());

    QTest::newRow("signed in with work") << good << ownerId;
    QTest::newRow("signed in without work") << signedInState() << ownerId;
    // A missing flag is read as not signed out. The rows below show that a flag of the wrong type
    // isn't given the same leniency.
    QTest::newRow("signed_out absent") << noSignedOut << ownerId;
    // auth.user_id is in lower case and me.id in upper case. They match, and the returned id keeps
    // the case of me.id.
    QTest::newRow("me.id upper case, kept as stored") << meUpper << ownerId.toUpper();
    // The text "false" is refused even though it reads like the accepted value: the flag must be a
    // real boolean when it is present.
    QTest::newRow("signed_out not a bool") << signedOutText << QString();
    QTest::newRow("signed out") << signedOut << QString();
    QTest::newRow("queue not an array") << queueObject << QString();
    // Unlike signed_out, the queue has no default. Without an array there is no telling whether
    // local work exists, so no owner is returned.
    QTest::newRow("queue absent") << queueAbsent << QString();
    QTest::newRow("me.id another account") << meOther << QString();
    QTest::newRow("me.id with trailing line feed") << meInvalid << QString();
    QTest::newRow("no auth.user_id") << noAuth << QString();
    QTest::newRow("no me.id") << noMe << QString();
}

void TestAccountState::retainedUser()
{
    QFETCH(QJsonObject, state);
    QFETCH(QString, expected);

    QString problem = QStringLiteral("stale");
    // The result carries both outcomes: a non-empty id is the owner and an empty string is a
    // refusal. The message must agree with it, empty on success and filled on refusal.
    QCOMPARE(AccountState::retainedUser(state, &problem), expected);
    QCOMPARE(problem,
        expected.isEmpty() ? QStringLiteral("Protected account identity unavailable or changed; local work retained")
                           : QString());
}

void TestAccountState::login_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("problem"); // empty: signed in

    // One text covers every malformed reply, so the rows don't depend on which field is checked
    // first.
    const QString invalid = QStringLiteral("Invalid native session response; existing account retained");
    const QJsonObject empty;
    const QJsonObject signedOut = signedOutState();

    QTest::newRow("valid session") << empty << tokenReply(newToken) << true << QString();
    QTest::newRow("valid session over a signed-out state") << signedOut << tokenReply(newToken) << true << QString();
    QTest::newRow("upper-case user id") << empty << sessionReply(ownerId.toUpper(), newSessionId, newToken) << true
                                        << QString();
    QTest::newRow("token of 32") << empty << tokenReply(tokenOf(32)) << true << QString();
    QTest::newRow("token of 4,096") << empty << tokenReply(tokenOf(4096)) << true << QString();
    // saves is true in the malformed rows on purpose. The save would succeed if it were reached,
    // so the failure has to come from checking the reply.
    QTest::newRow("token of 31") << empty << tokenReply(tokenOf(31)) << true << invalid;
    QTest::newRow("token of 4,097") << empty << tokenReply(tokenOf(4097)) << true << invalid;
    QTest::newRow("token with a space") << empty << tokenReply(tokenWith(QLatin1Char(' '))) << true << invalid;
    QTest::newRow("token with a vertical tab") << empty << tokenReply(tokenWith(QLatin1Char('\v'))) << true << invalid;
    QTest::newRow("token with a form feed") << empty << tokenReply(tokenWith(QLatin1Char('\f'))) << true << invalid;
    QTest::newRow("token with DEL") << empty << tokenReply(tokenWith(QChar(0x7F))) << true << invalid;
    QTest::newRow("token outside ASCII") << empty << tokenReply(tokenWith(QChar(0xE9))) << true << invalid;
    QTest::newRow("token not a text") << empty << tokenReply(QJsonValue(123)) << true << invalid;
    // tokenReply() drops the key for an Undefined value, so this reply has a valid session object
    // and no session_token at all.
    QTest::newRow("token missing") << empty << tokenReply(QJsonValue(QJsonValue::Undefined)) << true << invalid;
    QTest::newRow("user id not a UUID") << empty << sessionReply(QStringLiteral("dana"), newSessionId, newToken) << true
                                        << invalid;
    QTest::newRow("user id with trailing line feed")
        << empty << sessionReply(ownerId + QLatin1Char('\n'), newSessionId, newToken) << true << invalid;
    QTest::newRow("session id with trailing line feed")
        << empty << sessionReply(ownerId, newSessionId + QLatin1Char('\n'), newToken) << true << invalid;
    QTest::newRow("session id missing") << empty << sessionReply(ownerId, QJsonValue(QJsonValue::Undefined), newToken)
                                        << true << invalid;
    QTest::newRow("no session object") << empty << QJsonObject { { QStringLiteral("session_token"), newToken } } << true
                                       << invalid;
    const QString pending
        = QStringLiteral("Pending work must be acknowledged or explicitly resolved before changing accounts");
    QTest::newRow("queued work") << signedInState(oneChange()) << tokenReply(newToken) << true << pending;
    // The empty reply is invalid as well, but the expected message is the one about pending work.
    // This fixes the order of the checks: the queue first, then the reply.
    QTest::newRow("queued work checked before the reply")
        << signedInState(oneChange()) << QJsonObject() << true << pending;
    // The reply is valid and the queue is empty, so the save is the one step that can fail.
    QTest::newRow("save fails") << signedOut << tokenReply(newToken) << false
                                << QStringLiteral(
                                       "The new session could not be saved securely; previous account retained");
}

void TestAccountState::login()
{
    QFETCH(QJsonObject, state);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, saves);
    QFETCH(QString, problem);

    // login() changes its argument in place, so the original is copied first to prove that a
    // refusal leaves nothing half-written.
    const QJsonObject before = state;
    SaveRecorder vault;
    vault.answer = saves;
    QString text = QStringLiteral("stale");
    const bool ok = AccountState::login(state, reply, vault.callback(), &text);

    // The problem column doubles as the expected result: an empty text means success, so no
    // separate column is needed.
    QCOMPARE(ok, problem.isEmpty());
    QCOMPARE(text, problem);
    // Only a well-formed session for an account without queued work ever reaches the Vault.
    const bool reachesVault = problem.isEmpty() || problem.startsWith(QStringLiteral("The new session"));
    // A failed save is recognised by the start of its message, and it must have called the
    // callback once. A rewording of that message has to be repeated in the prefix above, or the
    // row would wrongly expect 0 calls.
    QCOMPARE(vault.calls, reachesVault ? 1 : 0);
    if (!ok) {
        // This also covers the failed save, where the callback has already received the new state.
        // login() must therefore keep the new state apart and assign it to the caller only after
        // the save returned true.
        QVERIFY2(state == before, "a refused sign-in left the caller's state changed");
        return;
    }
    // Memory and storage must agree after a success; a change made after the save would be lost at
    // the next start.
    QVERIFY2(state == vault.saved, "the committed state is not the one the Vault stored");
    const QJsonObject auth = state.value(QStringLiteral("auth")).toObject();
    const QJsonObject session = reply.value(QStringLiteral("session")).toObject();
    // Ids are stored exactly as the server sent them, letter case included.
    QCOMPARE(auth.value(QStringLiteral("user_id")), session.value(QStringLiteral("user_id")));
    QCOMPARE(auth.value(QStringLiteral("session_id")), session.value(QStringLiteral("id")));
    QVERIFY2(auth.value(QStringLiteral("token")) == reply.value(QStringLiteral("session_token")),
        "the stored token is not the one received");
    // Compares the whole object, so any extra field left over from a former identity fails. The
    // outer parentheses are needed because the macro would otherwise split its arguments at the
    // commas inside the braces.
    QCOMPARE(state.value(QStringLiteral("me")).toObject(),
        (QJsonObject { { QStringLiteral("id"), session.value(QStringLiteral("user_id")) },
            { QStringLiteral("auth_mode"), QStringLiteral("session") } }));
}

void TestAccountState::loginBuildsExactlyEightKeys()
{
    // A state full of another account's data (but no queued work) is replaced, not merged.
    QJsonObject state = signedInState();
    SaveRecorder vault;
    // The state belongs to ownerId and the reply to otherId. Switching accounts is allowed here
    // because the queue is empty. The message pointer is left out, which also shows that it is
    // optional.
    QVERIFY(AccountState::login(state, sessionReply(otherId, newSessionId, newToken), vault.callback()));

    QCOMPARE(sortedKeys(state), eightKeys);
    // The keys must hold the right empty types as well as exist: an array, an object or a text.
    // For instance, retainedUser() refuses a state whose queue isn't an array. QJsonValue wraps
    // the expected side because QCOMPARE wants matching types.
    QCOMPARE(state.value(QStringLiteral("signed_out")), QJsonValue(false));
    QCOMPARE(state.value(QStringLiteral("queue")), QJsonValue(QJsonArray()));
    QCOMPARE(state.value(QStringLiteral("workspace")), QJsonValue(QString()));
    QCOMPARE(state.value(QStringLiteral("workspaces")), QJsonValue(QJsonArray()));
    QCOMPARE(state.value(QStringLiteral("snapshot")), QJsonValue(QJsonObject()));
    QCOMPARE(state.value(QStringLiteral("timer")), QJsonValue(QJsonObject()));
    QCOMPARE(sortedKeys(state.value(QStringLiteral("auth")).toObject()),
        (QStringList { QStringLiteral("session_id"), QStringLiteral("token"), QStringLiteral("user_id") }));
    // These belong to the former account. If they survived, its history and unfinished requests
    // would end up under the new one.
    QVERIFY(!state.contains(QStringLiteral("recovery_history")));
    QVERIFY(!state.contains(QStringLiteral("norvel_native_pending")));
    QVERIFY(!state.contains(QStringLiteral("first_workspace_request")));
}

void TestAccountState::reauthenticate_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("problem"); // empty: renewed

    const QString invalid = QStringLiteral("Invalid renewed session; protected local work retained");
    // Holds a queued change, which login() would refuse. Renewing a session for the same owner has
    // to work with pending work in place.
    const QJsonObject owned = signedInState(oneChange());
    // Only me.id is raised to upper case; auth.user_id stays in lower case, so the match has to
    // ignore case against the stored identity.
    QJsonObject ownedUpper = owned;
    QJsonObject me = ownedUpper.value(QStringLiteral("me")).toObject();
    me.insert(QStringLiteral("id"), ownerId.toUpper());
    ownedUpper.insert(QStringLiteral("me"), me);
    // auth and me are still complete here. The flag alone makes the state lose its retained owner.
    QJsonObject signedOut = owned;
    signedOut.insert(QStringLiteral("signed_out"), true);

    QTest::newRow("same account") << owned << tokenReply(newToken) << true << QString();
    QTest::newRow("same account without queued work") << signedInState() << tokenReply(newToken) << true << QString();
    QTest::newRow("same account, reply in upper case")
        << owned << sessionReply(ownerId.toUpper(), newSessionId, newToken) << true << QString();
    QTest::newRow("same account, stored in upper case") << ownedUpper << tokenReply(newToken) << true << QString();
    QTest::newRow("token of 32") << owned << tokenReply(tokenOf(32)) << true << QString();
    QTest::newRow("token of 4,096") << owned << tokenReply(tokenOf(4096)) << true << QString();
    QTest::newRow("token of 31") << owned << tokenReply(tokenOf(31)) << true << invalid;
    QTest::newRow("token of 4,097") << owned << tokenReply(tokenOf(4097)) << true << invalid;
    QTest::newRow("token with a space") << owned << tokenReply(tokenWith(QLatin1Char(' '))) << true << invalid;
    QTest::newRow("token with a vertical tab") << owned << tokenReply(tokenWith(QLatin1Char('\v'))) << true << invalid;
    QTest::newRow("token with a form feed") << owned << tokenReply(tokenWith(QLatin1Char('\f'))) << true << invalid;
    QTest::newRow("token with a line feed") << owned << tokenReply(tokenWith(QLatin1Char('\n'))) << true << invalid;
    QTest::newRow("token outside ASCII") << owned << tokenReply(tokenWith(QChar(0x05D0))) << true << invalid;
    QTest::newRow("session id invalid") << owned << sessionReply(ownerId, QStringLiteral("s1"), newToken) << true
                                        << invalid;
    QTest::newRow("user id with trailing line feed")
        << owned << sessionReply(ownerId + QLatin1Char('\n'), newSessionId, newToken) << true << invalid;
    // The session is well formed, so it passes the format checks and fails on ownership, which has
    // its own message. Accepting it would attach the queued change to the wrong account.
    QTest::newRow("another account") << owned << sessionReply(otherId, newSessionId, newToken) << true
                                     << QStringLiteral("Authenticated account does not own retained local work");
    // Same text that retainedUser() gives for a signed-out state: with no owner to compare with, a
    // valid reply isn't enough.
    QTest::newRow("no retained owner") << signedOut << tokenReply(newToken) << true
                                       << QStringLiteral(
                                              "Protected account identity unavailable or changed; local work retained");
    QTest::newRow("save fails")
        << owned << tokenReply(newToken) << false
        << QStringLiteral("Renewed session could not be saved securely; original account and work retained");
}

void TestAccountState::reauthenticate()
{
    QFETCH(QJsonObject, state);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, saves);
    QFETCH(QString, problem);

    const QJsonObject before = state;
    SaveRecorder vault;
    vault.answer = saves;
    QString text = QStringLiteral("stale");
    const bool ok = AccountState::reauthenticate(state, reply, vault.callback(), &text);

    QCOMPARE(ok, problem.isEmpty());
    QCOMPARE(text, problem);
    // Only the failed-save message starts with "Renewed session". The one for a malformed reply
    // starts with "Invalid renewed session", so the prefix test keeps the two apart.
    const bool reachesVault = problem.isEmpty() || problem.startsWith(QStringLiteral("Renewed session"));
    QCOMPARE(vault.calls, reachesVault ? 1 : 0);
    if (!ok) {
        // The queue is part of this comparison, so a refused or unsaved renewal must leave the
        // pending work exactly as it was.
        QVERIFY2(state == before, "a refused renewal left the caller's state changed");
        return;
    }
    QVERIFY2(state == vault.saved, "the committed state is not the one the Vault stored");
    const QJsonObject session = reply.value(QStringLiteral("session")).toObject();
    const QJsonObject auth = state.value(QStringLiteral("auth")).toObject();
    // auth takes the id as the reply spelt it, while the last check below wants me.id as it was
    // stored. In the row with an upper-case reply, auth.user_id ends in upper case and me.id stays
    // in lower case.
    QCOMPARE(auth.value(QStringLiteral("user_id")), session.value(QStringLiteral("user_id")));
    QCOMPARE(auth.value(QStringLiteral("session_id")), session.value(QStringLiteral("id")));
    QVERIFY2(auth.value(QStringLiteral("token")) == reply.value(QStringLiteral("session_token")),
        "the stored token is not the one received");
    // The identity is the stored one, as stored.
    QCOMPARE(state.value(QStringLiteral("me")).toObject().value(QStringLiteral("id")),
        before.value(QStringLiteral("me")).toObject().value(QStringLiteral("id")));
}

void TestAccountState::reauthenticateKeepsEverythingElse()
{
    // Uses a non-empty queue, because an empty one couldn't show whether the pending change
    // survived.
    const QJsonObject before = signedInState(oneChange());
    QJsonObject state = before;
    SaveRecorder vault;
    QVERIFY(AccountState::reauthenticate(state, tokenReply(newToken), vault.callback()));

    // All eleven keys must still be there and none added, the opposite of login(), which cuts the
    // state down to eight.
    QCOMPARE(sortedKeys(state), sortedKeys(before));
    for (const QString &key : before.keys()) {
        // auth and me are the two parts a renewal may change, so they are skipped here and me is
        // checked on its own below. A key added to signedInState() is covered by this loop without
        // further work.
        if (key == QLatin1String("auth") || key == QLatin1String("me"))
            continue;
        // The message names just the key, so a failure shows which part was lost without printing
        // its contents.
        QVERIFY2(state.value(key) == before.value(key), qPrintable(key + QStringLiteral(" was not kept")));
    }
    // me is extended, not rebuilt: the email and time zone stay and auth_mode is added. login() by
    // contrast leaves only the id and auth_mode.
    QJsonObject expectedMe = before.value(QStringLiteral("me")).toObject();
    expectedMe.insert(QStringLiteral("auth_mode"), QStringLiteral("session"));
    QCOMPARE(state.value(QStringLiteral("me")).toObject(), expectedMe);
    QCOMPARE(state.value(QStringLiteral("signed_out")), QJsonValue(false));
    QCOMPARE(
        state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("session_id")), QJsonValue(newSessionId));
}

void TestAccountState::logout_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty queue") << signedInState() << true << QString();
    // saves is true, so the refusal must come from the queue. Signing out empties the queue, and
    // an unsent change would be gone.
    QTest::newRow("queued work") << signedInState(oneChange()) << true
                                 << QStringLiteral("Pending work prevents logout");
    // The queue is empty, so the callback's false answer is the sole reason to refuse.
    QTest::newRow("save fails") << signedInState() << false
                                << QStringLiteral("Secure local logout failed; encrypted data was not erased");
}

void TestAccountState::logout()
{
    QFETCH(QJsonObject, state);
    QFETCH(bool, saves);
    QFETCH(QString, problem);

    const QJsonObject before = state;
    SaveRecorder vault;
    vault.answer = saves;
    QString text = QStringLiteral("stale");
    const bool ok = AccountState::logout(state, vault.callback(), &text);
    QCOMPARE(ok, problem.isEmpty());
    QCOMPARE(text, problem);
    // Success and failure are checked against different copies: the saved state after a success,
    // the original after a refusal. A sign-out that cleared memory before a failed save would be
    // caught by the second check.
    if (ok)
        QVERIFY2(state == vault.saved, "the committed state is not the one the Vault stored");
    else
        QVERIFY2(state == before, "a refused sign-out left the caller's state changed");
}

void TestAccountState::logoutBuildsExactlyEightKeys()
{
    QJsonObject state = signedInState();
    SaveRecorder vault;
    QVERIFY(AccountState::logout(state, vault.callback()));
    // The expected state is written out in full, with signed_out true and empty values elsewhere.
    // No trace of the user, session or workspace may remain after a sign-out.
    const QJsonObject expected {
        { QStringLiteral("signed_out"), true },
        { QStringLiteral("auth"), QJsonObject() },
        { QStringLiteral("me"), QJsonObject() },
        { QStringLiteral("queue"), QJsonArray() },
        { QStringLiteral("workspace"), QString() },
        { QStringLiteral("workspaces"), QJsonArray() },
        { QStringLiteral("snapshot"), QJsonObject() },
        { QStringLiteral("timer"), QJsonObject() },
    };
    // Runs before the full comparison so that a leftover or missing key is reported by name first.
    QCOMPARE(sortedKeys(state), eightKeys);
    QCOMPARE(state, expected);
}

void TestAccountState::logoutConfirmed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("message");

    const QString plain = QStringLiteral("Signed out. No private developer fallback was opened automatically.");
    const QString global = QStringLiteral("Signed out of Tallyway. Global sign-out is awaiting confirmation.");
    const QString refused = QStringLiteral("Logout not confirmed; account and protected cache retained");
    const QJsonObject localSignedOut { { QStringLiteral("local_signed_out"), true } };
    // The text "true" instead of the boolean, used to show that the flag isn't converted from
    // text.
    const QJsonObject localText { { QStringLiteral("local_signed_out"), QStringLiteral("true") } };

    // The confirmed statuses in this table are 200, 202, 204 and 401. The others are refused with
    // one shared message.
    QTest::newRow("200") << 200 << QJsonObject() << true << plain;
    QTest::newRow("200 with local_signed_out") << 200 << localSignedOut << true << plain;
    // The one combination with the message about global sign-out: it needs both status 202 and a
    // boolean true. The rows around it change either part and fall back to the plain message.
    QTest::newRow("202 with local_signed_out") << 202 << localSignedOut << true << global;
    QTest::newRow("202 without local_signed_out") << 202 << QJsonObject() << true << plain;
    QTest::newRow("202 with local_signed_out as text") << 202 << localText << true << plain;
    QTest::newRow("204") << 204 << QJsonObject() << true << plain;
    // 401 counts as confirmed although it is an error status: a server that no longer accepts the
    // session leaves nothing to sign out of, and refusing here would keep the user signed in
    // locally.
    QTest::newRow("401") << 401 << QJsonObject() << true << plain;
    // Status 0 stands for no answer. Nothing is known about the server's side, so the account is
    // kept.
    QTest::newRow("0 no answer") << 0 << QJsonObject() << false << refused;
    // A success status too, yet refused. Accepted statuses are matched one by one, so a test for
    // the whole 200 to 299 range would fail here.
    QTest::newRow("201") << 201 << QJsonObject() << false << refused;
    QTest::newRow("400") << 400 << QJsonObject() << false << refused;
    QTest::newRow("403") << 403 << QJsonObject() << false << refused;
    // The reply claims a local sign-out, but the status decides first and the flag can't turn a
    // failure into a confirmation.
    QTest::newRow("500") << 500 << localSignedOut << false << refused;
    QTest::newRow("503") << 503 << QJsonObject() << false << refused;
}

void TestAccountState::logoutConfirmed()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, confirmed);
    QFETCH(QString, message);

    QString text;
    QCOMPARE(AccountState::logoutConfirmed(status, reply, &text), confirmed);
    QCOMPARE(text, message);
    // Repeats the call without the message pointer: it must be optional, and leaving it out must
    // not change the result.
    QCOMPARE(AccountState::logoutConfirmed(status, reply), confirmed);
}

void TestAccountState::missingSaveCallbackIsAFailedSave()
{
    // The queue is empty so that logout() and login() get past their check for pending work and
    // reach the save. The state is signed in so that reauthenticate() finds its owner.
    QJsonObject state = signedInState();
    const QJsonObject before = state;
    QString problem;
    // A default-constructed callback must be treated as a save that returned false, not be called
    // and not be skipped as if nothing needed saving.
    QVERIFY(!AccountState::logout(state, AccountState::SaveCallback(), &problem));
    QCOMPARE(problem, QStringLiteral("Secure local logout failed; encrypted data was not erased"));
    // The same state is used for all three calls. That works only because the failed call before
    // it changed nothing, so each step also depends on the previous one having kept its promise.
    QVERIFY(!AccountState::reauthenticate(state, tokenReply(newToken), AccountState::SaveCallback(), &problem));
    QCOMPARE(
        problem, QStringLiteral("Renewed session could not be saved securely; original account and work retained"));
    QVERIFY(!AccountState::login(state, tokenReply(newToken), AccountState::SaveCallback(), &problem));
    QCOMPARE(problem, QStringLiteral("The new session could not be saved securely; previous account retained"));
    // One check after all three calls is enough: a change made by any of them would still show
    // here.
    QVERIFY2(state == before, "a failed save changed the caller's state");
}

// Runs the tests with a QCoreApplication and no GUI, so they also work without a display. The moc
// include after it is needed because the class with Q_OBJECT is defined in this .cpp and not in a
// header.
QTEST_GUILESS_MAIN(TestAccountState)
#include "tst_accountstate.moc"
