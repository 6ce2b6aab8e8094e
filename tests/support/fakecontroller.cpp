/*
 * Records what the window asks for and changes almost nothing in response. Nearly all of these
 * methods pass their own name and arguments to record(), which stores the call and then runs the
 * test's hook. The ones that answer do so after recording, from a member or a function the test
 * supplied, so a hook can still change the answer. The stored language is the one piece of state
 * that an invokable method updates by itself. None of these methods emits a signal, so a test that
 * changes state has to call touch() or tickNow().
 */
#include "fakecontroller.h"

FakeController::FakeController(QObject *parent)
    : QObject(parent)
{
}

// The map holds these two keys and no others; a test that needs more fields adds them to the
// result.
QVariantMap FakeController::named(const QString &id, const QString &name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

// Overwrites these six members and leaves the others as they are, so it does not reset a fake
// already in use. No signal is sent: call it before the window loads, or follow it with touch().
void FakeController::useShellDefaults()
{
    m_workspaces = { named(QStringLiteral("ws-1"), QStringLiteral("Alpha")),
        named(QStringLiteral("ws-2"), QStringLiteral("Beta")) };
    m_workspace = QStringLiteral("ws-1");
    m_projects = { named(QStringLiteral("p-1"), QStringLiteral("Docs")),
        named(QStringLiteral("p-2"), QStringLiteral("Code")) };
    m_accountSignedIn = true;
    m_accountName = QStringLiteral("Ada");
    // Differs from the member's default of 1, so a recorded call that carries 7 shows the window
    // passed on this value.
    m_scopeGeneration = 7;
}

// Const, so that const invokable methods can use it; the call list is mutable for that reason. The
// name is typed by hand in each caller and has to match the method, since tests look calls up by
// that text.
void FakeController::record(const QString &name, const QVariantList &arguments) const
{
    // Stored ahead of the hook, so a hook that looks at calls() already finds the call it is being
    // told about.
    m_calls.append({ name, arguments });
    // An empty std::function throws when called, hence the test. A hook that calls back into the
    // fake comes through here again and is recorded too, so one that repeats its own call without
    // a condition never ends.
    if (m_onCall)
        m_onCall(name, arguments);
}

// Compares the whole name, case included, so "start" does not pick up "startTimer". Matches keep
// the order in which they were made, and an unknown name gives an empty list.
QList<FakeController::Call> FakeController::callsOf(const QString &name) const
{
    QList<Call> found;
    for (const Call &call : m_calls) {
        if (call.name == name)
            found.append(call);
    }
    return found;
}

// Shared by the three entry formatting methods, which differ in the name recorded and the function
// asked.
QString FakeController::format(const QString &name,
    const std::function<QString(const QString &, const QString &)> &formatter, const QString &timestamp,
    const QString &zone) const
{
    record(name, { timestamp, zone });
    // With no formatter installed the answer is a null string, which the window receives as empty
    // text.
    return formatter ? formatter(timestamp, zone) : QString();
}

// m_server keeps its value; a test that wants the new address shown sets it and calls touch().
void FakeController::connectServer(const QString &url)
{
    record(QStringLiteral("connectServer"), { url });
}

// The password is kept in the arguments as typed, so a test can compare it at index 1.
void FakeController::loginAccount(const QString &email, const QString &password)
{
    record(QStringLiteral("loginAccount"), { email, password });
}

void FakeController::reauthenticateAccount(const QString &email, const QString &password)
{
    record(QStringLiteral("reauthenticateAccount"), { email, password });
}

void FakeController::beginNorvelSignin()
{
    record(QStringLiteral("beginNorvelSignin"));
}

void FakeController::checkNorvelSignin()
{
    record(QStringLiteral("checkNorvelSignin"));
}

void FakeController::cancelNorvelSignin()
{
    record(QStringLiteral("cancelNorvelSignin"));
}

void FakeController::copyNorvelSigninLink()
{
    record(QStringLiteral("copyNorvelSigninLink"));
}

void FakeController::reopenNorvelSignin()
{
    record(QStringLiteral("reopenNorvelSignin"));
}

void FakeController::logoutAccount()
{
    record(QStringLiteral("logoutAccount"));
}

// Neither m_needsFirstWorkspace nor m_workspaces changes, so the window stays in its
// first-workspace state until the test moves it on.
void FakeController::createFirstWorkspace(const QString &name)
{
    record(QStringLiteral("createFirstWorkspace"), { name });
}

// The selection in m_workspace does not follow the call. A test of the switch sets it from
// m_onCall or afterwards, then calls touch().
void FakeController::selectWorkspace(const QString &id)
{
    record(QStringLiteral("selectWorkspace"), { id });
}

void FakeController::refresh()
{
    record(QStringLiteral("refresh"));
}

// Records eight arguments even when the caller leaves out the last two; those then appear as -1 at
// indexes 6 and 7.
void FakeController::editEntry(const QString &id, const QString &description, const QString &projectId, bool billable,
    const QString &start, const QString &stop, int generation, int expectedVersion)
{
    record(QStringLiteral("editEntry"),
        { id, description, projectId, billable, start, stop, generation, expectedVersion });
}

void FakeController::deleteEntry(const QString &id, int generation, int expectedVersion)
{
    record(QStringLiteral("deleteEntry"), { id, generation, expectedVersion });
}

void FakeController::restoreEntry(const QString &id, int generation, int expectedVersion)
{
    record(QStringLiteral("restoreEntry"), { id, generation, expectedVersion });
}

// The split point is kept as the text received, without parsing or a check against the entry's own
// times.
void FakeController::splitEntry(const QString &id, const QString &at, int generation, int expectedVersion)
{
    record(QStringLiteral("splitEntry"), { id, at, generation, expectedVersion });
}

// The ids stay together as one string list at index 0, so two ids still give three arguments, to
// be read with toStringList().
void FakeController::mergeEntries(const QStringList &ids, const QString &metadataFrom, int generation)
{
    record(QStringLiteral("mergeEntries"), { ids, metadataFrom, generation });
}

// A resource the test has not filled gives an empty list, because value() returns an invalid
// QVariant for a missing key.
QVariantList FakeController::catalogItems(const QString &resource) const
{
    record(QStringLiteral("catalogItems"), { resource });
    return m_catalogItems.value(resource).toList();
}

void FakeController::createCatalog(
    const QString &resource, const QString &name, const QString &clientId, const QString &color, bool billable)
{
    record(QStringLiteral("createCatalog"), { resource, name, clientId, color, billable });
}

// The id sits at index 1, so name, client, colour and billable stand one place later than in
// createCatalog().
void FakeController::editCatalog(const QString &resource, const QString &id, const QString &name,
    const QString &clientId, const QString &color, bool billable)
{
    record(QStringLiteral("editCatalog"), { resource, id, name, clientId, color, billable });
}

void FakeController::toggleCatalogArchive(const QString &resource, const QString &id)
{
    record(QStringLiteral("toggleCatalogArchive"), { resource, id });
}

void FakeController::loadAuthInfo()
{
    record(QStringLiteral("loadAuthInfo"));
}

void FakeController::ensureAuthInfo()
{
    record(QStringLiteral("ensureAuthInfo"));
}

// The two passwords are recorded side by side and not compared, so a mismatch the window lets
// through shows up in the arguments.
void FakeController::registerAccount(
    const QString &email, const QString &name, const QString &password, const QString &confirm)
{
    record(QStringLiteral("registerAccount"), { email, name, password, confirm });
}

void FakeController::requestPasswordRecovery(const QString &email)
{
    record(QStringLiteral("requestPasswordRecovery"), { email });
}

void FakeController::openAccountPage()
{
    record(QStringLiteral("openAccountPage"));
}

void FakeController::createPeriod(const QString &fromDate, const QString &toDate)
{
    record(QStringLiteral("createPeriod"), { fromDate, toDate });
}

void FakeController::previewPeriod()
{
    record(QStringLiteral("previewPeriod"));
}

void FakeController::submitPeriod(bool confirmLock, bool confirmSplits)
{
    record(QStringLiteral("submitPeriod"), { confirmLock, confirmSplits });
}

// Answers false until a test installs a function. Since questions are recorded as well, a window
// that asks again after changed() adds further calls, so an exact count depends on how often it
// re-reads.
bool FakeController::canSubmitPeriod(bool confirmLock, bool confirmSplits) const
{
    record(QStringLiteral("canSubmitPeriod"), { confirmLock, confirmSplits });
    return m_canSubmitPeriod ? m_canSubmitPeriod(confirmLock, confirmSplits) : false;
}

// m_accountStatus stays as set; the test empties it if the window should see the status go.
void FakeController::clearAccountStatus()
{
    record(QStringLiteral("clearAccountStatus"));
}

// Records the request while the reviewScope property goes on returning the old value until the
// test changes m_reviewScope.
void FakeController::setReviewScope(const QString &scope)
{
    record(QStringLiteral("setReviewScope"), { scope });
}

void FakeController::setReviewOnlySubmitted(bool value)
{
    record(QStringLiteral("setReviewOnlySubmitted"), { value });
}

void FakeController::loadReviews()
{
    record(QStringLiteral("loadReviews"));
}

void FakeController::openReview(const QString &id)
{
    record(QStringLiteral("openReview"), { id });
}

void FakeController::reviewAction(const QString &action, const QString &reason)
{
    record(QStringLiteral("reviewAction"), { action, reason });
}

// Carries no generation, unlike startTimer(), and is recorded under its own name, so tests can
// tell which of the two the window used.
void FakeController::start(const QString &description, const QString &projectId, bool billable)
{
    record(QStringLiteral("start"), { description, projectId, billable });
}

void FakeController::stop()
{
    record(QStringLiteral("stop"));
}

void FakeController::startTimer(int generation, const QString &description, const QString &projectId, bool billable)
{
    record(QStringLiteral("startTimer"), { generation, description, projectId, billable });
}

// The generation comes first here, whereas deleteEntry() and its neighbours begin with the id;
// mind the indexes when comparing arguments.
void FakeController::stopTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("stopTimer"), { generation, timerId, version });
}

void FakeController::pauseTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("pauseTimer"), { generation, timerId, version });
}

void FakeController::resumeTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("resumeTimer"), { generation, timerId, version });
}

void FakeController::pauseOrResumeCurrent()
{
    record(QStringLiteral("pauseOrResumeCurrent"));
}

void FakeController::probeDictation(const QString &culture)
{
    record(QStringLiteral("probeDictation"), { culture });
}

// The draft is at index 1 and the culture at index 4. m_dictation is not touched, so the test
// plays the progress itself.
void FakeController::startDictation(
    int generation, const QString &draft, const QString &projectId, bool billable, const QString &culture)
{
    record(QStringLiteral("startDictation"), { generation, draft, projectId, billable, culture });
}

void FakeController::setupDictationModel()
{
    record(QStringLiteral("setupDictationModel"));
}

void FakeController::cancelDictation()
{
    record(QStringLiteral("cancelDictation"));
}

void FakeController::clearDictation()
{
    record(QStringLiteral("clearDictation"));
}

// Does not emit dictationResult(); a test that waits for the outcome emits that signal itself.
void FakeController::completeDictation(const QString &draft, const QString &projectId, bool billable)
{
    record(QStringLiteral("completeDictation"), { draft, projectId, billable });
}

void FakeController::applyReviewedDictation(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("applyReviewedDictation"), { generation, timerId, version });
}

// The result is read after the hook has run, so m_onCall can choose a different answer for one
// particular call.
bool FakeController::addManual(
    const QString &description, const QString &projectId, const QString &from, const QString &to, bool billable)
{
    record(QStringLiteral("addManual"), { description, projectId, from, to, billable });
    return m_addManualResult;
}

// Records eight arguments, with filters left out standing as empty strings. billable is text here,
// at index 6, not the bool used by the timer methods.
void FakeController::queryReport(const QString &kind, const QString &fromDate, const QString &toDate,
    const QString &zone, const QString &group, const QString &projectId, const QString &billable, const QString &search)
{
    record(QStringLiteral("queryReport"), { kind, fromDate, toDate, zone, group, projectId, billable, search });
}

void FakeController::loadMoreReport()
{
    record(QStringLiteral("loadMoreReport"));
}

void FakeController::downloadReport(const QString &format)
{
    record(QStringLiteral("downloadReport"), { format });
}

// No file is opened and m_importPreview stays as it was; the test supplies the preview it wants
// shown.
void FakeController::previewCsv(const QString &namespaceName, const QString &zone, bool assignToMe)
{
    record(QStringLiteral("previewCsv"), { namespaceName, zone, assignToMe });
}

void FakeController::applyImport()
{
    record(QStringLiteral("applyImport"));
}

void FakeController::pauseImport()
{
    record(QStringLiteral("pauseImport"));
}

void FakeController::loadImportHistory()
{
    record(QStringLiteral("loadImportHistory"));
}

void FakeController::openImport(const QString &id)
{
    record(QStringLiteral("openImport"), { id });
}

// The action is not checked against m_importActions, so an action the window should not have
// offered is still recorded.
void FakeController::controlImport(const QString &action)
{
    record(QStringLiteral("controlImport"), { action });
}

void FakeController::reconcileImport()
{
    record(QStringLiteral("reconcileImport"));
}

void FakeController::exportPending()
{
    record(QStringLiteral("exportPending"));
}

void FakeController::discardBlocked()
{
    record(QStringLiteral("discardBlocked"));
}

void FakeController::setAsideUnreadableStore()
{
    record(QStringLiteral("setAsideUnreadableStore"));
}

void FakeController::synchronize()
{
    record(QStringLiteral("synchronize"));
}

// An omitted query is recorded and passed on as an empty string. Without a function installed the
// list is empty.
QVariantList FakeController::recentSuggestions(const QString &query) const
{
    record(QStringLiteral("recentSuggestions"), { query });
    return m_recentSuggestions ? m_recentSuggestions(query) : QVariantList();
}

void FakeController::checkForUpdates(bool manual)
{
    record(QStringLiteral("checkForUpdates"), { manual });
}

void FakeController::dismissUpdate()
{
    record(QStringLiteral("dismissUpdate"));
}

void FakeController::openDownloads()
{
    record(QStringLiteral("openDownloads"));
}

// The tags form one string list at index 4 and are not spread over further arguments.
void FakeController::startTimerWithMetadata(
    int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds)
{
    record(QStringLiteral("startTimerWithMetadata"), { generation, description, projectId, billable, tagIds });
}

QString FakeController::entryDay(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryDay"), m_entryDay, timestamp, zone);
}

QString FakeController::entryStamp(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryStamp"), m_entryStamp, timestamp, zone);
}

QString FakeController::entryInputStamp(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryInputStamp"), m_entryInputStamp, timestamp, zone);
}

// A method and not a property, so no signal announces a change; the window sees a new language
// when it asks again.
QString FakeController::uiLanguage() const
{
    record(QStringLiteral("uiLanguage"));
    return m_uiLanguage;
}

// The request is recorded before the value is judged, so a rejected language still appears in the
// calls.
void FakeController::setUiLanguage(const QString &language)
{
    record(QStringLiteral("setUiLanguage"), { language });
    // Other values leave the stored language alone: after "en", a request for "fr" keeps "en".
    if (language == u"he" || language == u"en")
        m_uiLanguage = language;
}
