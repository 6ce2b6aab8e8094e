// The window reaches the application only through the Controller's meta-object. This test pins that
// interface (every invokable with each callable arity, every property with its type and notifier,
// the signals), so later work cannot drift from what the window calls.
#include "controller/controller.h"
#include "fakecontroller.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtTest>

class TestControllerInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void invokables_data();
    void invokables();
    void properties_data();
    void properties();
    void controllerSignals_data();
    void controllerSignals();
    void noExtraWritableProperty();
    void windowTestStandInMirrorsTheInterface();
};

void TestControllerInterface::invokables_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("returnType");
    const QList<std::pair<const char *, const char *>> rows {
        { "connectServer(QString)", "void" },
        { "loginAccount(QString,QString)", "void" },
        { "reauthenticateAccount(QString,QString)", "void" },
        { "beginNorvelSignin()", "void" },
        { "checkNorvelSignin()", "void" },
        { "cancelNorvelSignin()", "void" },
        { "copyNorvelSigninLink()", "void" },
        { "reopenNorvelSignin()", "void" },
        { "logoutAccount()", "void" },
        { "createFirstWorkspace(QString)", "void" },
        { "selectWorkspace(QString)", "void" },
        { "refresh()", "void" },
        { "editEntry(QString,QString,QString,bool,QString,QString)", "void" },
        { "editEntry(QString,QString,QString,bool,QString,QString,int)", "void" },
        { "editEntry(QString,QString,QString,bool,QString,QString,int,int)", "void" },
        { "deleteEntry(QString)", "void" },
        { "deleteEntry(QString,int)", "void" },
        { "deleteEntry(QString,int,int)", "void" },
        { "restoreEntry(QString)", "void" },
        { "restoreEntry(QString,int)", "void" },
        { "restoreEntry(QString,int,int)", "void" },
        { "splitEntry(QString,QString)", "void" },
        { "splitEntry(QString,QString,int)", "void" },
        { "splitEntry(QString,QString,int,int)", "void" },
        { "mergeEntries(QStringList,QString)", "void" },
        { "mergeEntries(QStringList,QString,int)", "void" },
        { "catalogItems(QString)", "QVariantList" },
        { "createCatalog(QString,QString,QString,QString,bool)", "void" },
        { "editCatalog(QString,QString,QString,QString,QString,bool)", "void" },
        { "toggleCatalogArchive(QString,QString)", "void" },
        { "loadAuthInfo()", "void" },
        { "ensureAuthInfo()", "void" },
        { "registerAccount(QString,QString,QString,QString)", "void" },
        { "requestPasswordRecovery(QString)", "void" },
        { "openAccountPage()", "void" },
        { "createPeriod(QString,QString)", "void" },
        { "previewPeriod()", "void" },
        { "submitPeriod(bool,bool)", "void" },
        { "canSubmitPeriod(bool,bool)", "bool" },
        { "clearAccountStatus()", "void" },
        { "setReviewScope(QString)", "void" },
        { "setReviewOnlySubmitted(bool)", "void" },
        { "loadReviews()", "void" },
        { "openReview(QString)", "void" },
        { "reviewAction(QString,QString)", "void" },
        { "start(QString,QString,bool)", "void" },
        { "stop()", "void" },
        { "startTimer(int,QString,QString,bool)", "void" },
        { "stopTimer(int,QString,int)", "void" },
        { "pauseTimer(int,QString,int)", "void" },
        { "resumeTimer(int,QString,int)", "void" },
        { "pauseOrResumeCurrent()", "void" },
        { "probeDictation(QString)", "void" },
        { "startDictation(int,QString,QString,bool,QString)", "void" },
        { "setupDictationModel()", "void" },
        { "cancelDictation()", "void" },
        { "clearDictation()", "void" },
        { "completeDictation(QString,QString,bool)", "void" },
        { "applyReviewedDictation(int,QString,int)", "void" },
        { "addManual(QString,QString,QString,QString,bool)", "bool" },
        { "queryReport(QString,QString,QString,QString,QString)", "void" },
        { "queryReport(QString,QString,QString,QString,QString,QString)", "void" },
        { "queryReport(QString,QString,QString,QString,QString,QString,QString)", "void" },
        { "queryReport(QString,QString,QString,QString,QString,QString,QString,QString)", "void" },
        { "loadMoreReport()", "void" },
        { "downloadReport(QString)", "void" },
        { "previewCsv(QString,QString,bool)", "void" },
        { "applyImport()", "void" },
        { "pauseImport()", "void" },
        { "loadImportHistory()", "void" },
        { "openImport(QString)", "void" },
        { "controlImport(QString)", "void" },
        { "reconcileImport()", "void" },
        { "exportPending()", "void" },
        { "discardBlocked()", "void" },
        { "setAsideUnreadableStore()", "void" },
        { "synchronize()", "void" },
        { "recentSuggestions()", "QVariantList" },
        { "recentSuggestions(QString)", "QVariantList" },
        { "checkForUpdates()", "void" },
        { "checkForUpdates(bool)", "void" },
        { "dismissUpdate()", "void" },
        { "openDownloads()", "void" },
        { "startTimerWithMetadata(int,QString,QString,bool,QStringList)", "void" },
        { "entryDay(QString,QString)", "QString" },
        { "entryStamp(QString,QString)", "QString" },
        { "entryInputStamp(QString,QString)", "QString" },
        { "uiLanguage()", "QString" },
        { "setUiLanguage(QString)", "void" },
    };
    for (const auto &[signature, type] : rows)
        QTest::newRow(signature) << QString::fromLatin1(signature) << QString::fromLatin1(type);
}

void TestControllerInterface::invokables()
{
    QFETCH(QString, signature);
    QFETCH(QString, returnType);
    const QMetaObject &meta = Controller::staticMetaObject;
    const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature.toLatin1().constData()));
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("missing invokable ") + signature));
    const QMetaMethod method = meta.method(index);
    QCOMPARE(method.methodType(), QMetaMethod::Method);
    QCOMPARE(method.access(), QMetaMethod::Public);
    QCOMPARE(QString::fromLatin1(method.typeName()), returnType);
}

void TestControllerInterface::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("notifier");
    const QList<std::tuple<const char *, const char *, const char *>> rows {
        { "server", "QString", "changed" },
        { "message", "QString", "changed" },
        { "messageFromServer", "bool", "changed" },
        { "resultSerial", "int", "changed" },
        { "elapsed", "QString", "tick" },
        { "workspace", "QString", "changed" },
        { "timezone", "QString", "changed" },
        { "workspaces", "QVariantList", "changed" },
        { "projects", "QVariantList", "changed" },
        { "entries", "QVariantList", "changed" },
        { "entryRows", "QVariantList", "changed" },
        { "entryDays", "EntryDayRows", "changed" },
        { "deletedEntries", "QVariantList", "changed" },
        { "canManageCatalog", "bool", "changed" },
        { "reportRows", "QVariantList", "changed" },
        { "timer", "QVariantMap", "changed" },
        { "reportTotals", "QVariantMap", "changed" },
        { "reportHasMore", "bool", "changed" },
        { "importPreview", "QVariantMap", "changed" },
        { "importHistory", "QVariantList", "changed" },
        { "importActions", "QStringList", "changed" },
        { "importReconciliation", "QVariantMap", "changed" },
        { "pending", "int", "changed" },
        { "busy", "bool", "changed" },
        { "accountSignedIn", "bool", "changed" },
        { "accountName", "QString", "changed" },
        { "periods", "QVariantList", "changed" },
        { "conflictDetails", "QString", "changed" },
        { "secureStorage", "bool", "changed" },
        { "storeKeyMissing", "bool", "changed" },
        { "passwordMinimum", "int", "changed" },
        { "registrationOpen", "bool", "changed" },
        { "norvelAccountsEnabled", "bool", "changed" },
        { "norvelCentralMode", "bool", "changed" },
        { "norvelSigninAvailable", "bool", "changed" },
        { "norvelNativeAvailable", "bool", "changed" },
        { "norvelSigninPending", "bool", "changed" },
        { "norvelComparisonCode", "QString", "changed" },
        { "norvelSigninLinkAvailable", "bool", "changed" },
        { "norvelGlobalLogout", "bool", "changed" },
        { "authInfoState", "QString", "changed" },
        { "accountTransportAllowed", "bool", "changed" },
        { "accountStatus", "QVariantMap", "changed" },
        { "needsFirstWorkspace", "bool", "changed" },
        { "firstWorkspaceStatus", "QVariantMap", "changed" },
        { "reviewScope", "QString", "changed" },
        { "reviewOnlySubmitted", "bool", "changed" },
        { "reviewPeriods", "QVariantList", "changed" },
        { "reviewDetail", "QVariantMap", "changed" },
        { "reviewActions", "QStringList", "changed" },
        { "canPreparePeriod", "bool", "changed" },
        { "periodPreview", "QVariantMap", "changed" },
        { "reviewStatus", "QVariantMap", "changed" },
        { "scopeGeneration", "int", "changed" },
        { "actorId", "QString", "changed" },
        { "earnings", "QVariantMap", "tick" },
        { "dictationAvailable", "bool", "" },
        { "dictation", "QVariantMap", "changed" },
        { "updateAvailable", "bool", "changed" },
        { "updateVersion", "QString", "changed" },
        { "defaultServer", "QString", "" },
    };
    for (const auto &[name, type, notifier] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(type) << QString::fromLatin1(notifier);
}

void TestControllerInterface::properties()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, notifier);
    const QMetaObject &meta = Controller::staticMetaObject;
    const int index = meta.indexOfProperty(name.toLatin1().constData());
    QVERIFY2(index >= 0, qPrintable(QStringLiteral("missing property ") + name));
    const QMetaProperty property = meta.property(index);
    QCOMPARE(QString::fromLatin1(property.typeName()), type);
    QVERIFY2(!property.isWritable(), "window properties are read-only");
    if (notifier.isEmpty()) {
        QVERIFY(property.isConstant());
        QVERIFY(!property.hasNotifySignal());
    } else {
        QVERIFY(property.hasNotifySignal());
        QCOMPARE(QString::fromLatin1(property.notifySignal().name()), notifier);
    }
}

void TestControllerInterface::controllerSignals_data()
{
    QTest::addColumn<QString>("signature");
    for (const char *signature : { "changed()", "tick()", "ready()", "dictationResult()" })
        QTest::newRow(signature) << QString::fromLatin1(signature);
}

void TestControllerInterface::controllerSignals()
{
    QFETCH(QString, signature);
    const int index = Controller::staticMetaObject.indexOfSignal(signature.toLatin1().constData());
    QVERIFY(index >= 0);
}

void TestControllerInterface::noExtraWritableProperty()
{
    const QMetaObject &meta = Controller::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        QVERIFY2(!meta.property(i).isWritable(), meta.property(i).name());
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 61);
}

// The window tests run Main over FakeController; a member the Controller gains or changes must reach
// the stand-in too, or a screen could call something the tests never see.
void TestControllerInterface::windowTestStandInMirrorsTheInterface()
{
    const QMetaObject &real = Controller::staticMetaObject;
    const QMetaObject &fake = FakeController::staticMetaObject;
    for (int i = real.methodOffset(); i < real.methodCount(); ++i) {
        const QMetaMethod method = real.method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Signal)
            continue;
        const int found = fake.indexOfMethod(method.methodSignature().constData());
        QVERIFY2(found >= 0, method.methodSignature().constData());
        QCOMPARE(QByteArray(fake.method(found).typeName()), QByteArray(method.typeName()));
    }
    for (int i = real.propertyOffset(); i < real.propertyCount(); ++i) {
        const QMetaProperty property = real.property(i);
        const int found = fake.indexOfProperty(property.name());
        QVERIFY2(found >= 0, property.name());
        const QMetaProperty mirrored = fake.property(found);
        QCOMPARE(QByteArray(mirrored.typeName()), QByteArray(property.typeName()));
        QCOMPARE(mirrored.isConstant(), property.isConstant());
        if (property.hasNotifySignal())
            QCOMPARE(mirrored.notifySignal().methodSignature(), property.notifySignal().methodSignature());
    }
}

QTEST_MAIN(TestControllerInterface)
#include "tst_controller_interface.moc"
